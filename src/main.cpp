/*
 * Starts a GTK application that, when activated, opens one empty window sized 390 by 844 and
 * returns the application's exit status once its main loop ends.
 */
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    // With G_APPLICATION_NON_UNIQUE, each launch runs as its own instance.
    GtkApplication* app = gtk_application_new("org.velmora.Shell", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer) {
                         GtkWidget* win = gtk_application_window_new(a);
                         gtk_window_set_default_size(GTK_WINDOW(win), 390, 844);
                         gtk_window_present(GTK_WINDOW(win));
                     }),
                     nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
