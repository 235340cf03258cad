/*
 * Opens its own connection to an X server and inspects the windows of other programs from outside.
 * A search walks the window tree from the root and returns snapshots, which the screenshot and the
 * close request then take as input. A snapshot does not follow its window, so one taken before a
 * move or resize leads to the wrong part of the screen. The connection must have opened before
 * anything else is called.
 */
#pragma once
// Looks at the windows of an X display as a window manager would: top-level
// windows by title, their place, size and minimum size, a screenshot, and
// the close request of the window's close button.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app_tests {

// Position is in screen coordinates. A minimum or icon size of 0 means that the window supplied
// none.
struct WindowInfo {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int min_width = 0, min_height = 0;
    int icon_width = 0, icon_height = 0;  // the first image of _NET_WM_ICON
};

class XDisplay {
public:
    // The error handler applies to the whole process and outlasts this object. Xlib's default
    // handler would end the test process on a failed request; with this one the failure shows only
    // in the return value of the call.
    explicit XDisplay(const std::string& name) : m_display(XOpenDisplay(name.c_str()))
    {
        // A window that goes away while it is looked at is not an error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    // A copy would close the same connection twice.
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    // To be checked first: the other methods use the connection without testing it for null.
    bool open() const { return m_display != nullptr; }

    // Every mapped window (children of the root, and their children, as GTK
    // may nest them) whose title is `title`.
    std::vector<WindowInfo> windows_titled(const std::string& title)
    {
        std::vector<WindowInfo> found;
        collect(DefaultRootWindow(m_display), title, found, 0);
        return found;
    }

    // Waits up to `limit` for exactly one window with the title.
    std::optional<WindowInfo> wait_for_window(const std::string& title, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto found = windows_titled(title);
            // Several matches are waited out just like none, so the caller never gets an arbitrary
            // one of them.
            if (found.size() == 1) return found.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    // What the window shows, as a PNG file; the number of distinct colours.
    std::size_t screenshot(const WindowInfo& w, const std::filesystem::path& png)
    {
        // Taken from the screen where the window is, as the user sees it.
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), w.x, w.y, static_cast<unsigned>(w.width),
                                  static_cast<unsigned>(w.height), AllPlanes, ZPixmap);
        // The request fails, for example, when part of the rectangle lies off the screen.
        if (!image) return 0;
        std::vector<guchar> rgb(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height) * 3);
        std::vector<unsigned long> seen;
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                guchar* out = &rgb[(static_cast<std::size_t>(y) * w.width + x) * 3];
                // The shifts fit a screen with eight bits per channel and red on top: pixel
                // 0x336699 gives the bytes 0x33, 0x66, 0x99.
                out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
                out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
                out[2] = static_cast<guchar>(pixel & image->blue_mask);
                // Counting stops at 64, which keeps the linear search short; a result of 64
                // therefore means 64 or more.
                if (seen.size() < 64 && std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
            }
        }
        XDestroyImage(image);
        std::filesystem::create_directories(png.parent_path());
        // The pixbuf borrows the bytes without copying them, so `rgb` has to live until the unref
        // below. Rows are packed with no padding, hence the stride of three bytes per pixel.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w.width, w.height,
                                                     w.width * 3, nullptr, nullptr);
        gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        return seen.size();
    }

    // The colour of one point of the screen as 0xRRGGBB; none off the screen.
    std::optional<unsigned long> colour_at(int x, int y)
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        const unsigned long rgb = ((pixel & image->red_mask) >> 16 << 16) | ((pixel & image->green_mask) >> 8 << 8) |
                                  (pixel & image->blue_mask);
        XDestroyImage(image);
        return rgb;
    }

    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void request_close(const WindowInfo& w)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w.id;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        // Format 32 makes Xlib read the `l` array of the message data.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(m_display, w.id, False, NoEventMask, &event);
        // Xlib buffers requests; without the flush this one could wait until some later call.
        XFlush(m_display);
    }

private:
    std::optional<std::string> title_of(Window w)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        const Atom net_wm_name = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        // The length is counted in 32-bit units, so up to 4096 bytes of title are read.
        if (XGetWindowProperty(m_display, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            std::string title(reinterpret_cast<char*>(data), count);
            XFree(data);
            return title;
        }
        // Falls back to the older WM_NAME property for windows without the UTF-8 title.
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            std::string title(name);
            XFree(name);
            return title;
        }
        return std::nullopt;
    }

    void read_icon_size(Window w, WindowInfo& info)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // Two items are enough: the width and height come before the pixels of the first image.
        if (XGetWindowProperty(m_display, w, XInternAtom(m_display, "_NET_WM_ICON", False), 0, 2, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && count == 2) {
            // Xlib returns format 32 items as an array of long, even where a long has 64 bits.
            const auto* values = reinterpret_cast<const long*>(data);
            info.icon_width = static_cast<int>(values[0]);
            info.icon_height = static_cast<int>(values[1]);
        }
        // Outside the branch above, since data may also have been allocated when the count is not
        // 2.
        if (data) XFree(data);
    }

    // The root's children are looked at with depth 0 and the descent stops at depth 2, so windows
    // up to three levels below the root are found.
    void collect(Window parent, const std::string& title, std::vector<WindowInfo>& found, int depth)
    {
        Window root_return, parent_return;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, parent, &root_return, &parent_return, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            // Skipping a window skips its subtree too, as nothing below an unviewable window can
            // be viewable.
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable) continue;
            // A match is not searched further, so a nested window with the same title is not
            // counted a second time.
            if (title_of(children[i]) == title) {
                WindowInfo info;
                info.id = children[i];
                Window child;
                // The attributes give a position relative to the parent; the window's own origin
                // is translated to the root instead, which is what the screenshot reads from.
                XTranslateCoordinates(m_display, children[i], DefaultRootWindow(m_display), 0, 0, &info.x, &info.y,
                                      &child);
                info.width = a.width;
                info.height = a.height;
                XSizeHints hints{};
                long supplied = 0;
                // The minimum is meaningful only when its flag is set.
                if (XGetWMNormalHints(m_display, children[i], &hints, &supplied) && (hints.flags & PMinSize)) {
                    info.min_width = hints.min_width;
                    info.min_height = hints.min_height;
                }
                read_icon_size(children[i], info);
                found.push_back(info);
            } else if (depth < 2) {
                collect(children[i], title, found, depth + 1);
            }
        }
        if (children) XFree(children);
    }

    Display* m_display;
};

}  // namespace app_tests
