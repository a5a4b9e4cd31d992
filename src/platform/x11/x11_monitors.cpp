/*
 * Lists an X screen's monitors as pixel rectangles and picks the one that belongs to a point. The
 * listing asks the server anew on each call and gives an empty list when any step fails. The
 * choice is plain geometry without X calls, and falls back to the caller's rectangle when the list
 * is empty.
 */
#include "platform/x11/x11_monitors.h"

#include "platform/x11/xcb_reply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <xcb/randr.h>

namespace quarnel::platform::x11 {

using hostview::ScreenRect;

std::vector<ScreenRect> screenMonitors(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<ScreenRect> out;
    if (connection == nullptr) return out;
    // Xlib-style ownership: the connection caches this reply and owns it, so it must not be freed
    // here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (extension == nullptr || extension->present == 0) return out;
    const auto version = fetch<xcb_randr_query_version_reply_t>(
        connection, xcb_randr_query_version(connection, 1, 5), xcb_randr_query_version_reply);
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return out;
    // The last argument asks for active monitors only.
    const auto reply = fetch<xcb_randr_get_monitors_reply_t>(
        connection, xcb_randr_get_monitors(connection, root, 1), xcb_randr_get_monitors_reply);
    if (!reply) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        // An empty rectangle can hold no point, yet could still win as the nearest.
        if (m.width == 0 || m.height == 0) continue;
        out.push_back({static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.width),
                       static_cast<float>(m.height)});
    }
    return out;
}

ScreenRect monitorAt(const std::vector<ScreenRect>& monitors, float x, float y,
                     const ScreenRect& whole) noexcept {
    const ScreenRect* best = nullptr;
    float bestArea = std::numeric_limits<float>::infinity();
    float bestDistance = std::numeric_limits<float>::infinity();
    bool holding = false;
    for (const ScreenRect& m : monitors) {
        // Zero between the edges, else the gap to the nearer one: with a monitor from 0 to 1920, x
        // = 2000 gives 80.
        const float dx = std::max({m.x - x, 0.0f, x - (m.x + m.width)});
        const float dy = std::max({m.y - y, 0.0f, y - (m.y + m.height)});
        const float distance = std::hypot(dx, dy);
        const float area = m.width * m.height;
        // Half open, as pixels are: the first pixel of the next monitor is that monitor's.
        const bool holds = x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height;
        // A monitor that holds the point beats any that does not, and after that only a smaller
        // holder replaces it. Strict comparisons keep the first of equals.
        if (holds ? (!holding || area < bestArea) : (!holding && distance < bestDistance)) {
            best = &m;
            bestArea = area;
            bestDistance = distance;
            holding = holds;
        }
    }
    return best != nullptr ? *best : whole;
}

} // namespace quarnel::platform::x11
