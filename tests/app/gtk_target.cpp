/* A GTK 3 window with one text entry, as the many GTK applications that
 * dictation meets; the paste tests drive it over standard input, one command
 * a line, one answer line each:
 *   focus             give the entry the keyboard focus         -> ok
 *   focusbutton       give the button beside it the focus (it takes no text) -> ok
 *   value             the entry's text                          -> value <JSON string>
 *   clear             empty the entry                           -> ok
 *   copytext <text>   put text on the clipboard                 -> ok
 *   clipboard         the clipboard's text                      -> clipboard <JSON string or null>
 *   selecttext <text> put text on the primary selection, as selecting it does -> ok
 *   primary           the primary selection's text              -> primary <JSON string or null>
 *   fetch <target>    the clipboard's text in that format (UTF8_STRING, STRING,
 *                     TEXT, COMPOUND_TEXT, text/plain;charset=utf-8)
 *                                                               -> fetch <JSON string or null>
 *   freeze <ms>       keep the main loop busy for so long, keys and paste included -> ok
 * "-manager" makes it a clipboard manager instead: no window; it fetches the
 * clipboard's text each time the clipboard changes owner, as history keepers
 * do; "fetches" answers how many it made (fetches <n>).
 * "ready" is written once the window is shown (the manager: at once).
 * Without NO_AT_BRIDGE=1 it joins the accessibility bus, as GTK does. */
#include <gtk/gtk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkWidget *entry;
static GtkWidget *button;
static GtkClipboard *clipboard;
static int fetches;

static void answer(const char *line)
{
    printf("%s\n", line);
    fflush(stdout);
}

/* text as a JSON string, or null */
static GString *json(const char *text)
{
    GString *out = g_string_new(NULL);
    if (!text) {
        g_string_append(out, "null");
        return out;
    }
    g_string_append_c(out, '"');
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            g_string_append_printf(out, "\\%c", *p);
        else if (*p < 0x20)
            g_string_append_printf(out, "\\u%04x", *p);
        else
            g_string_append_c(out, (char)*p);
    }
    g_string_append_c(out, '"');
    return out;
}

static void answerJson(const char *word, const char *text)
{
    GString *value = json(text);
    printf("%s %s\n", word, value->str);
    fflush(stdout);
    g_string_free(value, TRUE);
}

static void handle(const char *line)
{
    if (strcmp(line, "focus") == 0) {
        gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(entry)));
        gtk_widget_grab_focus(entry);
        answer("ok");
    } else if (strcmp(line, "focusbutton") == 0) {
        gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(button)));
        gtk_widget_grab_focus(button);
        answer("ok");
    } else if (strcmp(line, "value") == 0) {
        answerJson("value", gtk_entry_get_text(GTK_ENTRY(entry)));
    } else if (strcmp(line, "clear") == 0) {
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        answer("ok");
    } else if (strncmp(line, "copytext ", 9) == 0) {
        gtk_clipboard_set_text(clipboard, line + 9, -1);
        answer("ok");
    } else if (strcmp(line, "clipboard") == 0) {
        gchar *text = gtk_clipboard_wait_for_text(clipboard);
        answerJson("clipboard", text);
        g_free(text);
    } else if (strncmp(line, "selecttext ", 11) == 0) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), line + 11, -1);
        answer("ok");
    } else if (strcmp(line, "primary") == 0) {
        gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY));
        answerJson("primary", text);
        g_free(text);
    } else if (strncmp(line, "fetch ", 6) == 0) {
        GtkSelectionData *data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(line + 6, FALSE));
        guchar *text = data ? gtk_selection_data_get_text(data) : NULL;
        answerJson("fetch", (const char *)text);
        g_free(text);
        if (data)
            gtk_selection_data_free(data);
    } else if (strncmp(line, "freeze ", 7) == 0) {
        g_usleep((gulong)atol(line + 7) * 1000);
        answer("ok");
    } else if (strcmp(line, "fetches") == 0) {
        printf("fetches %d\n", fetches);
        fflush(stdout);
    } else {
        answer("unknown");
    }
}

static gboolean readInput(GIOChannel *channel, GIOCondition condition, gpointer data)
{
    (void)condition;
    (void)data;
    gchar *line = NULL;
    gsize terminator = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, NULL, &terminator, NULL);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    if (line) {
        line[terminator] = '\0';
        handle(line);
        g_free(line);
    }
    return TRUE;
}

static void fetched(GtkClipboard *board, const gchar *text, gpointer data)
{
    (void)board;
    (void)data;
    if (text)
        ++fetches;
}

static void ownerChanged(GtkClipboard *board, GdkEvent *event, gpointer data)
{
    (void)event;
    (void)data;
    gtk_clipboard_request_text(board, fetched, NULL);
}

static gboolean shown(GtkWidget *window, GdkEvent *event, gpointer data)
{
    (void)event;
    (void)data;
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(shown), NULL);
    answer("ready");
    return FALSE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), readInput, NULL);
    if (argc > 1 && strcmp(argv[1], "-manager") == 0) {
        g_signal_connect(clipboard, "owner-change", G_CALLBACK(ownerChanged), NULL);
        answer("ready");
        gtk_main();
        return 0;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 60);
    entry = gtk_entry_new();
    button = gtk_button_new_with_label("OK");
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(box), entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    g_signal_connect(window, "map-event", G_CALLBACK(shown), NULL);
    gtk_main();
    return 0;
}
