/* The resource IDs that the resource script and the window code share; plain C, as the resource compiler reads it too. */
#ifndef SEEKER_WIN32_RESOURCES_H
#define SEEKER_WIN32_RESOURCES_H

/* The program's icon group. Explorer shows the group with the lowest ID as the file's icon. */
#define SEEKER_ICON 1

#endif
