/*
 * Shows an error dialog and returns once it is closed, or writes to stderr when GTK cannot start.
 */
#include "app/src/webkit/message_box.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace app {

void fatal_message_box(const std::string& title, const std::string& message)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return;
    }
    // Passed through "%s", so a percent sign in the message is not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_present(GTK_WINDOW(dialog));
    (void)gtk_dialog_run(GTK_DIALOG(dialog));
    // Pending events are run afterwards so that the window really disappears.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace app
