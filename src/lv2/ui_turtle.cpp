// The editor's Turtle. It reaches the running effect through the instance it is given, so a host without
// instance-access (or one that runs the plug-in in another process) must not pick it: it shows its
// generic controls instead.

#include "lv2/turtle.h"
#include "lv2/uris.h"

#include <sstream>

namespace quarnel::lv2 {

std::string uiTurtle() {
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
        << "<" << kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access>, ui:idleInterface, ui:parent "
           ";\n"
        << "    lv2:optionalFeature ui:resize, ui:touch, opts:options, urid:map ;\n"
        << "    lv2:extensionData ui:idleInterface, ui:resize ;\n"
        << "    opts:supportedOption ui:scaleFactor .\n";
    return out.str();
}

} // namespace quarnel::lv2
