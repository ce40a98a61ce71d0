/*
 * On Linux, installs an X error handler that ignores every error; on other platforms it does
 * nothing.
 */
#include "HostErrorHandling.h"

#if defined (__linux__)
 #include <X11/Xlib.h>
#endif

namespace virelo::test
{

void installHostErrorHandling()
{
   #if defined (__linux__)
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
}

} // namespace virelo::test
