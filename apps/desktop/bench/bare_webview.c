/* The yardstick of the start-up bench: a bare GTK window with one WebKitWebView showing a
 * small page, which reports on stderr when its first frame has been painted, the same way
 * the program's interface does. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static const char *page =
    "<!doctype html><html><head><meta charset='utf-8'><title>bare</title></head>"
    "<body><h1>Bare WebKitWebView</h1><p>Hello.</p><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.bench.postMessage(JSON.stringify("
    "{paintedAtMs: Math.round(performance.now()), timeOrigin: performance.timeOrigin}))));"
    "</script></body></html>";

/* The 4.1 API hands the handler a WebKitJavascriptResult, whose value is the message. */
static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  fprintf(stderr, "bare: painted %s\n", text);
  fflush(stderr);
  g_free(text);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1060, 680);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
