// Benchmark peer: the seeker's scene and loop written the plain SDL2 way (default SDL_Renderer, SDL_Delay), to compare costs with.
//
// Not part of the product. It draws the same frames as the seeker (the
// geometry of scene.h, in the same order, with the same 20 ms wait), but the
// way a user would write them with SDL2 alone: SDL_RenderClear,
// SDL_RenderDrawPoints for the target and a midpoint circle,
// SDL_RenderDrawLine, SDL_RenderPresent, SDL_Delay(20), and SDL_PollEvent
// between frames. Escape or closing the window ends it. At start it prints
// one line naming the renderer SDL chose.
#include <cstdio>
#include <vector>

#include <SDL.h>

#include "scene.h"

namespace peer {

bool quit_asked()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
            return true;
        }
    }
    return false;
}

void draw(SDL_Renderer* renderer, const scene::Loop& loop, std::vector<SDL_Point>& points)
{
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    points.clear();
    points.push_back(SDL_Point{loop.target_x, loop.target_y});
    scene::circle(loop.x, loop.y, 20, [&](int x, int y) { points.push_back(SDL_Point{x, y}); });
    SDL_RenderDrawPoints(renderer, points.data(), static_cast<int>(points.size()));
    SDL_RenderDrawLine(renderer, loop.x, loop.y, loop.heading_x(), loop.heading_y());
}

}  // namespace peer

int main(int, char**)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "peer_sdl2: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Seeker SDL2 peer", 0, 0, scene::kWidth, scene::kHeight, SDL_WINDOW_SHOWN);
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

    scene::Loop loop;
    std::vector<SDL_Point> points;
    while (!peer::quit_asked()) {
        loop.aim();
        peer::draw(renderer, loop, points);
        loop.step();
        SDL_RenderPresent(renderer);
        SDL_Delay(20);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
