// Benchmark peer: the seeker's scene and loop written the plain SDL2 way (default SDL_Renderer, SDL_Delay), to compare costs with.
//
// Not part of the product. It draws the same frames as the seeker (same
// generator, same arithmetic, same order, same 20 ms wait), but the way a user
// would write them with SDL2 alone: SDL_RenderClear, SDL_RenderDrawPoints for
// the target and a midpoint circle, SDL_RenderDrawLine, SDL_RenderPresent,
// SDL_Delay(20), and SDL_PollEvent between frames. Escape or closing the
// window ends it. At start it prints one line naming the renderer SDL chose.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <SDL.h>

namespace peer {

// The C runtime's classic rand(), never seeded: the same targets as the seeker.
unsigned int rand_state = 1;

int crt_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

// The outline of a circle by the midpoint rule, as eight mirrored octants.
void circle_points(std::vector<SDL_Point>& points, int cx, int cy, int r)
{
    int x = r;
    int y = 0;
    int err = 1 - r;
    while (x >= y) {
        const SDL_Point octants[8] = {{cx + x, cy + y}, {cx + y, cy + x}, {cx - y, cy + x}, {cx - x, cy + y},
                                      {cx - x, cy - y}, {cx - y, cy - x}, {cx + y, cy - x}, {cx + x, cy - y}};
        points.insert(points.end(), octants, octants + 8);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

}  // namespace peer

int main(int, char**)
{
    constexpr int kScreenW = 600;
    constexpr int kScreenH = 400;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "peer_sdl2: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Seeker SDL2 peer", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer == nullptr) {
        std::fprintf(stderr, "peer_sdl2: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    SDL_version version{};
    SDL_GetVersion(&version);
    std::printf("renderer %s sdl %d.%d.%d\n", info.name, version.major, version.minor, version.patch);
    std::fflush(stdout);

    int x = kScreenW / 2;
    int y = kScreenH / 2;
    int angle = 0;
    bool new_target = true;
    int target_x = 0;
    int target_y = 0;
    std::vector<SDL_Point> points;

    bool running = true;
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                running = false;
            }
        }
        if (!running) {
            break;
        }

        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (new_target) {
            target_x = (peer::crt_rand() % (2 * kScreenW) + kScreenW) / 4;
            target_y = (peer::crt_rand() % (2 * kScreenH) + kScreenH) / 4;
            new_target = false;
        }
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        points.clear();
        points.push_back(SDL_Point{target_x, target_y});
        peer::circle_points(points, x, y, 20);
        SDL_RenderDrawPoints(renderer, points.data(), static_cast<int>(points.size()));
        const int end_x = static_cast<int>(x + 9.0 * std::cos(angle));
        const int end_y = static_cast<int>(y + 9.0 * std::sin(angle));
        SDL_RenderDrawLine(renderer, x, y, end_x, end_y);

        const int moved_x = static_cast<int>(x + std::cos(angle));
        const int moved_y = static_cast<int>(y + std::sin(angle));
        x = moved_x;
        y = moved_y;
        if (std::abs(x - target_x) + std::abs(y - target_y) <= 9) {
            new_target = true;
        }
        const int target_angle = static_cast<int>(std::atan2(target_y - y, target_x - x));
        const unsigned int d = (static_cast<unsigned int>(angle) - static_cast<unsigned int>(target_angle)) & 0xFFFFFFu;
        angle = static_cast<int>((static_cast<unsigned int>(angle) + (d <= 127 ? 0xFFFFFFFFu : 1u)) & 0xFFFFFFu);

        SDL_RenderPresent(renderer);
        SDL_Delay(20);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
