#pragma once

namespace virelo::test
{

/** Does what a host does before it shows plug-in windows on X11: installs an X error
    handler, so that a request the server refuses (such as a window-manager property on a
    bare virtual display) is ignored instead of ending the process. JUCE installs one
    itself only in standalone applications. Does nothing on other platforms. */
void installHostErrorHandling();

} // namespace virelo::test
