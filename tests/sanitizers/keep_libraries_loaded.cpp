// Linked into the sanitized build of the program only.  A library unloaded
// before the process ends takes its symbols along: LeakSanitizer then reports
// what the library still held as leaked from "<unknown module>", a stack that
// no suppression can name and that hides where it came from.  As a Wayland
// client, the EGL that Qt sets up unloads Mesa's driver (swrast_dri.so) as the
// program ends, and the driver keeps 128 bytes it took with realloc.  Here
// every library stays loaded until the end, as if the process never unloaded
// one: what a library still holds is then reachable from its own data, and a
// leak in it is reported under its name.  The program itself unloads nothing.
extern "C" int dlclose(void *)
{
    return 0;
}
