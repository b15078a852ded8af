// Temporary: checks the test support builds and an X server can be started.
#include <gtest/gtest.h>
#include <thread>
#include "xserver.h"
#include "trace.h"
#include "process.h"
#include "png.h"
using namespace seeker_test;
// Runs the program on its own X display, compares one screenshot with the recorded frames pixel by
// pixel, then expects Escape to end it with status 0 and nothing printed.
TEST(Smoke, WindowAndScreenshot) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Process p(SEEKER_PATH, {}, {{"DISPLAY", x.name()}});
    auto w = x.wait_for_window("Seeker", std::chrono::seconds(10));
    ASSERT_NE(w, 0u);
    auto g = x.geometry(w);
    EXPECT_EQ(g.x, 0); EXPECT_EQ(g.width, 640);
    // A window can exist before anything is drawn in it, so the grab waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto s = x.grab(0,0,640,480);
    write_png(std::string(SEEKER_TEST_OUTPUT_DIR) + "/smoke.png", s.width, s.height, s.rgb);
    Trace t = record(100);
    int match=-1;
    // Any frame may match, as the grab's moment isn't tied to a frame number; the first exact
    // match wins.
    for (size_t k=0;k<t.frames.size();k++){ auto c=frame_image(t,k); bool eq=true;
      // Three bytes per pixel, row by row: x 2, y 1 starts at (640+2)*3 = 1926.
      for(int y=0;y<480&&eq;y++)for(int xx=0;xx<640&&eq;xx++){auto rgb=raster::kPalette[c.at(xx,y)]; size_t i=(y*640+xx)*3; if(s.rgb[i]!=rgb.r||s.rgb[i+1]!=rgb.g||s.rgb[i+2]!=rgb.b) eq=false;}
      if(eq){match=(int)k;break;}}
    EXPECT_GE(match, 0);
    std::printf("matched frame %d\n", match);
    // X sends keys to the focused window, so focus comes before the tap.
    x.focus(w);
    x.tap("Escape");
    auto r = p.wait(std::chrono::seconds(10));
    EXPECT_TRUE(r.exited); EXPECT_EQ(r.exit_status, 0); EXPECT_EQ(r.out, ""); EXPECT_EQ(r.err, "");
}
