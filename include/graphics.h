// The BGI drawing interface the program is written against; each backend under platforms/ implements it.
#ifndef SEEKER_GRAPHICS_H
#define SEEKER_GRAPHICS_H

// Graphics drivers: DETECT asks initgraph to pick one; it answers VGA.
enum graphics_drivers { DETECT = 0, VGA = 9 };

// The standard 16-colour palette.
enum COLORS {
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    MAGENTA,
    BROWN,
    LIGHTGRAY,
    DARKGRAY,
    LIGHTBLUE,
    LIGHTGREEN,
    LIGHTCYAN,
    LIGHTRED,
    LIGHTMAGENTA,
    YELLOW,
    WHITE
};

// Opens the 640x480 graphics window at the top-left of the screen with every
// setting at its default (white on black), and writes the chosen driver (VGA)
// and mode (2) back. The driver path is ignored.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);

void setbkcolor(int color);  // background colour used by cleardevice
void cleardevice();          // whole drawing area to the background colour
void setcolor(int color);    // colour of lines and outlines

void putpixel(int x, int y, int color);     // nothing happens off the drawing area
void circle(int x, int y, int radius);      // round outline, clipped
void line(int x1, int y1, int x2, int y2);  // both endpoints drawn, clipped

// Shows the frame drawn so far, then waits `milliseconds` while the window
// handles its events. Closing the window during the wait ends the process
// with status 0; delay does not return then.
void delay(int milliseconds);

#endif
