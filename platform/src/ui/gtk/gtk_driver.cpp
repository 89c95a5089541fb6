// The GTK 3 backend of the desktop host, loaded at the first wait when
// windows are to be shown for people: each shown dialog a window, each
// control a widget at its place, owner-drawn controls a drawing area
// showing their picture. The window records stay the truth: before each
// wait the widgets are brought up to date with them, and what a person does
// with a widget becomes the same action the headless backend performs.
#include <gtk/gtk.h>
#if QUORLEN_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif
#if QUORLEN_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

#include <cstdlib>
#include <map>
#include <string>

#include <plat/bitmap_resource.h>
#include <plat/codepage.h>

#include "../ui_internal.h"

namespace plat::ui {
namespace {

constexpr int kTabTop = 2;
constexpr int kTabHeight = 24;
constexpr int kTabWidth = 90;

std::string Label(const std::u16string& text) { return ToUtf8(text); }

// Whether the session has a message bus to reach a tray or a notification
// daemon through (asking GLib without one would start a bus of its own).
bool SessionBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

// A tray is there when something watches for StatusNotifier items.
bool TrayHost() {
  if (!SessionBus()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean has = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return has;
}

class Gtk : public Driver {
 public:
  unsigned long long Now() override { return static_cast<unsigned long long>(g_get_monotonic_time() / 1000); }
  bool Attended() override { return true; }

  bool Wait() override {
    auto& self = ThisThread();
    self.nowMs = Now();
    DrawDueControls();
    Sync();
    for (auto& [handle, item] : items_) {
      Window* w = Find(handle);
      if (w && w->picture) gtk_widget_queue_draw(item.fixed ? item.fixed : item.widget);
    }
    TraceShownWindows();
    ScheduleTimer();
    gtk_main_iteration_do(TRUE);
    return true;
  }

  int Ask(const std::u16string& caption, const std::u16string& text, UINT type) override {
    Sync();
    GtkMessageType kind = (type & 0xF0) == MB_ICONERROR      ? GTK_MESSAGE_ERROR
                          : (type & 0xF0) == MB_ICONQUESTION ? GTK_MESSAGE_QUESTION
                          : (type & 0xF0) == MB_ICONWARNING  ? GTK_MESSAGE_WARNING
                                                             : GTK_MESSAGE_INFO;
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", Label(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), Label(caption).c_str());
    struct Button {
      const char* label;
      int id;
    };
    std::vector<Button> buttons;
    switch (type & 0xF) {
      case MB_OKCANCEL: buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
      case MB_YESNOCANCEL: buttons = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}; break;
      case MB_YESNO: buttons = {{"Yes", IDYES}, {"No", IDNO}}; break;
      case MB_RETRYCANCEL: buttons = {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
      default: buttons = {{"OK", IDOK}}; break;
    }
    for (const Button& b : buttons) gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.id);
    gtk_dialog_set_default_response(GTK_DIALOG(box), buttons.front().id);
    int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (answer > 0) return answer;
    // Closed without a button: Cancel where there is one, else the only button.
    for (const Button& b : buttons) {
      if (b.id == IDCANCEL) return IDCANCEL;
    }
    return buttons.size() == 1 ? buttons.front().id : IDNO;
  }

  bool Tray(HWND owner, const std::u16string& title, const std::vector<TrayItem>& menu) override {
#if QUORLEN_HAVE_APPINDICATOR
    if (!TrayHost()) return false;
    RemoveTray(owner);
    AppIndicator* indicator = app_indicator_new("quorlen-status-monitor", "printer", APP_INDICATOR_CATEGORY_HARDWARE);
    app_indicator_set_title(indicator, Label(title).c_str());
    GtkWidget* items = gtk_menu_new();
    for (const TrayItem& item : menu) {
      GtkWidget* entry = gtk_menu_item_new_with_label(Label(item.text).c_str());
      g_object_set_data(G_OBJECT(entry), "command", GUINT_TO_POINTER(item.command));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                         UINT command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(chosen), "command"));
                         PostMessageW(HandleOf(data), WM_COMMAND, command, 0);
                       }),
                       owner);
      gtk_menu_shell_append(GTK_MENU_SHELL(items), entry);
      gtk_widget_show(entry);
    }
    app_indicator_set_menu(indicator, GTK_MENU(items));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    trays_[owner] = indicator;
    return true;
#else
    (void)owner, (void)title, (void)menu;
    return false;
#endif
  }

  void RemoveTray(HWND owner) override {
    auto it = trays_.find(owner);
    if (it == trays_.end()) return;
    g_object_unref(it->second);
    trays_.erase(it);
  }

  bool Notify(const std::u16string& title, const std::u16string& body) override {
#if QUORLEN_HAVE_LIBNOTIFY
    if (!SessionBus() || (!notify_is_initted() && !notify_init("Quorlen"))) return false;
    NotifyNotification* note = notify_notification_new(Label(title).c_str(), Label(body).c_str(), "printer-error");
    GError* error = nullptr;
    bool shown = notify_notification_show(note, &error);
    if (error) g_error_free(error);
    g_object_unref(note);
    return shown;
#else
    (void)title, (void)body;
    return false;
#endif
  }

 private:
  struct Item {
    GtkWidget* widget = nullptr;     // what stands in the parent's GtkFixed
    GtkWidget* fixed = nullptr;      // dialogs and pages: their own GtkFixed
    std::vector<std::u16string> items;  // lists: what the widget shows
    std::vector<GtkWidget*> tabs;    // sheets
    std::string shown;               // the state last given to the widget
  };

  // Everything of a record that its widget shows; widgets are touched only
  // when it changes (each touch costs a layout and a redraw).
  static std::string StateOf(const Window& w) {
    std::string s = ToUtf8(w.text);
    for (const auto& i : w.items) s += "|" + ToUtf8(i.text);
    for (long v : {static_cast<long>(w.check), static_cast<long>(w.selected), static_cast<long>(w.low),
                   static_cast<long>(w.high), static_cast<long>(w.pos), static_cast<long>(w.enabled),
                   static_cast<long>(w.visible), static_cast<long>(w.topmost), static_cast<long>(w.style),
                   static_cast<long>(w.limit),
                   static_cast<long>(w.rect.left), static_cast<long>(w.rect.top), static_cast<long>(w.rect.right),
                   static_cast<long>(w.rect.bottom)}) {
      s += "," + std::to_string(v);
    }
    return s;
  }

  static void Act(HWND target, const Action& a) {
    if (syncing_) return;
    ActOn(target, a);
  }

  static HWND HandleOf(gpointer data) { return static_cast<HWND>(data); }

  // Top windows of this thread: made when first shown, let go when gone.
  void Sync() {
    syncing_ = true;
    auto tops = TopWindowsOfThisThread();
    // Widgets of windows that are gone; each item holds a reference, so a
    // widget destroyed with its window is still safe to let go.
    for (auto it = items_.begin(); it != items_.end();) {
      if (Find(it->first)) {
        ++it;
        continue;
      }
      gtk_widget_destroy(it->second.widget);
      g_object_unref(it->second.widget);
      it = items_.erase(it);
    }
    for (HWND top : tops) {
      Window* w = Find(top);
      if (!w) continue;
      auto found = items_.find(top);
      if (found == items_.end()) {
        // A window without a size (a program's hidden main window) has
        // nothing to show.
        if (!w->visible || w->rect.right <= w->rect.left || w->rect.bottom <= w->rect.top) continue;
        Item made;
        made.widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        made.fixed = gtk_fixed_new();
        g_signal_connect(made.fixed, "draw", G_CALLBACK(DrawPicture), top);
        gtk_container_add(GTK_CONTAINER(made.widget), made.fixed);
        gtk_window_set_resizable(GTK_WINDOW(made.widget), FALSE);
        g_object_ref(made.widget);
        g_signal_connect(made.widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                           Act(HandleOf(data), Close());
                           return TRUE;
                         }),
                         top);
        g_signal_connect(made.widget, "key-press-event", G_CALLBACK(PressKey), top);
        found = items_.emplace(top, made).first;
      }
      Item& item = found->second;
      if (w->kind == WindowKind::kSheet) SyncTabs(*w, item);
      SyncChildren(*w, item.fixed);
      std::string state = StateOf(*w);
      if (state == item.shown) continue;
      item.shown = state;
      GtkWindow* window = GTK_WINDOW(item.widget);
      gtk_window_set_title(window, Label(w->text).c_str());
      gtk_widget_set_size_request(item.fixed, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
      gtk_window_move(window, w->rect.left, w->rect.top);
      gtk_widget_set_sensitive(item.widget, w->enabled);
      gtk_window_set_keep_above(window, w->topmost);
      if (w->visible) {
        gtk_widget_show(item.fixed);
        gtk_widget_show(item.widget);
      } else {
        gtk_widget_hide(item.widget);
      }
    }
    syncing_ = false;
  }

  void SyncTabs(Window& sheet, Item& item) {
    auto titles = PageTitles(sheet);
    while (item.tabs.size() < titles.size()) {
      int index = static_cast<int>(item.tabs.size());
      GtkWidget* tab = gtk_button_new_with_label(Label(titles[index]).c_str());
      gtk_fixed_put(GTK_FIXED(item.fixed), tab, 8 + index * kTabWidth, kTabTop);
      gtk_widget_set_size_request(tab, kTabWidth, kTabHeight);
      g_object_set_data(G_OBJECT(tab), "page", GINT_TO_POINTER(index));
      g_signal_connect(tab, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                         Act(HandleOf(data), Page(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "page"))));
                       }),
                       sheet.handle);
      gtk_widget_show(tab);
      item.tabs.push_back(tab);
    }
  }

  void SyncChildren(Window& parent, GtkWidget* fixed) {
    for (HWND child : parent.children) {
      Window* c = Find(child);
      if (!c) continue;
      auto found = items_.find(child);
      if (found == items_.end()) {
        Item made = Make(*c);
        g_object_ref(made.widget);
        gtk_fixed_put(GTK_FIXED(fixed), made.widget, c->rect.left, c->rect.top);
        found = items_.emplace(child, made).first;
      }
      Item& item = found->second;
      if (c->kind != WindowKind::kControl) SyncChildren(*c, item.fixed);
      std::string state = StateOf(*c);
      if (state == item.shown) continue;
      item.shown = state;
      gtk_fixed_move(GTK_FIXED(fixed), item.widget, c->rect.left, c->rect.top);
      gtk_widget_set_size_request(item.widget, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top);
      gtk_widget_set_sensitive(item.widget, c->enabled);
      if (c->kind == WindowKind::kControl) Update(*c, item);
      gtk_widget_set_visible(item.widget, c->visible);
    }
  }

  Item Make(Window& c) {
    Item item;
    gpointer handle = c.handle;
    if (c.kind != WindowKind::kControl) {  // a sheet's page
      item.widget = item.fixed = gtk_fixed_new();
      g_signal_connect(item.fixed, "draw", G_CALLBACK(DrawPicture), handle);
      return item;
    }
    if (c.style & kOwnerDraw) {
      item.widget = gtk_drawing_area_new();
      g_signal_connect(item.widget, "draw", G_CALLBACK(DrawPicture), handle);
      if (c.control != ControlKind::kPicture) {
        gtk_widget_add_events(item.widget, GDK_BUTTON_RELEASE_MASK);
        g_signal_connect(item.widget, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                           Act(HandleOf(data), Click(0));
                           return TRUE;
                         }),
                         handle);
      }
      return item;
    }
    switch (c.control) {
      case ControlKind::kStatic:
      case ControlKind::kPicture:
        item.widget = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(item.widget), 0);
        gtk_label_set_yalign(GTK_LABEL(item.widget), 0);
        gtk_label_set_line_wrap(GTK_LABEL(item.widget), TRUE);
        break;
      case ControlKind::kGroupBox: item.widget = gtk_frame_new(""); break;
      case ControlKind::kButton:
      case ControlKind::kDefaultButton:
      case ControlKind::kCheckBox:
        item.widget = c.control == ControlKind::kCheckBox ? gtk_check_button_new_with_label("")
                                                          : gtk_button_new_with_label("");
        g_signal_connect(item.widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) { Act(HandleOf(data), Click(0)); }),
                         handle);
        break;
      case ControlKind::kRadioButton: {
        GtkWidget* peer = GroupPeer(c);
        item.widget = peer ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(peer), "")
                           : gtk_radio_button_new_with_label(nullptr, "");
        // The button a click turns off is told too: only the one turned on
        // (or clicked while on) is the person's click.
        g_signal_connect(item.widget, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                           if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) Act(HandleOf(data), Click(0));
                         }),
                         handle);
        break;
      }
      case ControlKind::kEdit:
        item.widget = gtk_entry_new();
        gtk_entry_set_width_chars(GTK_ENTRY(item.widget), 1);  // the dialog's width, not the theme's
        g_signal_connect(item.widget, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer data) {
                           Act(HandleOf(data), Type(0, FromUtf8(gtk_entry_get_text(GTK_ENTRY(e)))));
                         }),
                         handle);
        g_signal_connect(item.widget, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                           if (!syncing_ && GetFocus() == HandleOf(data)) SetFocus(nullptr);
                           return FALSE;
                         }),
                         handle);
        break;
      case ControlKind::kComboList:
        item.widget = gtk_combo_box_text_new();
        g_signal_connect(item.widget, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer data) {
                           Act(HandleOf(data), Choose(0, gtk_combo_box_get_active(box)));
                         }),
                         handle);
        break;
      case ControlKind::kListBox:
        item.widget = gtk_list_box_new();
        g_signal_connect(item.widget, "row-selected", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                           if (row) Act(HandleOf(data), Choose(0, gtk_list_box_row_get_index(row)));
                         }),
                         handle);
        break;
      case ControlKind::kTrackBar:
        item.widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(item.widget), FALSE);
        g_signal_connect(item.widget, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                           Act(HandleOf(data), Bar(0, static_cast<int>(gtk_range_get_value(range))));
                         }),
                         handle);
        break;
      case ControlKind::kUpDown: {
        item.widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (int step : {1, -1}) {
          GtkWidget* arrow = gtk_button_new_with_label(step > 0 ? "\u25B4" : "\u25BE");
          // As small as the dialog places them: the theme's buttons are
          // larger than arrows beside an edit field.
          static GtkCssProvider* tight = [] {
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, "button { padding: 0; min-height: 0; min-width: 0; }", -1, nullptr);
            return css;
          }();
          gtk_style_context_add_provider(gtk_widget_get_style_context(arrow), GTK_STYLE_PROVIDER(tight),
                                         GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
          g_object_set_data(G_OBJECT(arrow), "step", GINT_TO_POINTER(step));
          g_signal_connect(arrow, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                             Act(HandleOf(data), Arrow(0, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "step"))));
                           }),
                           handle);
          gtk_box_pack_start(GTK_BOX(item.widget), arrow, TRUE, TRUE, 0);
          gtk_widget_show(arrow);
        }
        break;
      }
    }
    return item;
  }

  // A radio button made before this one in its group (the dialog's group
  // runs from a group start to the next), or null.
  GtkWidget* GroupPeer(const Window& radio) {
    Window* dialog = Find(radio.parent);
    if (!dialog) return nullptr;
    GtkWidget* peer = nullptr;
    for (HWND child : dialog->children) {
      Window* c = Find(child);
      if (!c) continue;
      if (c->style & kGroupStart) peer = nullptr;
      if (c == &radio) return peer;
      auto made = items_.find(child);
      if (c->control == ControlKind::kRadioButton && !(c->style & kOwnerDraw) && made != items_.end()) {
        peer = made->second.widget;
      }
    }
    return nullptr;
  }

  // Escape cancels the window and Enter presses its default button, as the
  // headless actions do; a focused push button takes Enter itself.
  static gboolean PressKey(GtkWidget* window, GdkEventKey* key, gpointer data) {
    if (key->keyval == GDK_KEY_Escape) {
      Act(HandleOf(data), Cancel());
      return TRUE;
    }
    if (key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
    Act(HandleOf(data), Ok());
    return TRUE;
  }

  void Update(Window& c, Item& item) {
    GtkWidget* w = item.widget;
    if (c.style & kOwnerDraw) return;  // drawn from its picture
    std::string text = Label(c.text);
    switch (c.control) {
      case ControlKind::kStatic:
      case ControlKind::kPicture: gtk_label_set_text(GTK_LABEL(w), text.c_str()); break;
      case ControlKind::kGroupBox: gtk_frame_set_label(GTK_FRAME(w), text.c_str()); break;
      case ControlKind::kButton:
      case ControlKind::kDefaultButton: gtk_button_set_label(GTK_BUTTON(w), text.c_str()); break;
      case ControlKind::kCheckBox:
      case ControlKind::kRadioButton:
        gtk_button_set_label(GTK_BUTTON(w), text.c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.check != 0);
        break;
      case ControlKind::kEdit:
        if (text != gtk_entry_get_text(GTK_ENTRY(w))) gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
        gtk_entry_set_visibility(GTK_ENTRY(w), !(c.style & kPassword));
        gtk_editable_set_editable(GTK_EDITABLE(w), !(c.style & kReadOnly));
        gtk_entry_set_max_length(GTK_ENTRY(w), static_cast<gint>(std::min<size_t>(c.limit, 65535)));
        break;
      case ControlKind::kComboList:
      case ControlKind::kListBox: UpdateList(c, item); break;
      case ControlKind::kTrackBar:
        if (c.low < c.high) gtk_range_set_range(GTK_RANGE(w), c.low, c.high);
        gtk_range_set_value(GTK_RANGE(w), c.pos);
        break;
      case ControlKind::kUpDown: break;
    }
  }

  void UpdateList(Window& c, Item& item) {
    std::vector<std::u16string> now;
    for (const auto& i : c.items) now.push_back(i.text);
    bool combo = c.control == ControlKind::kComboList;
    if (now != item.items) {
      if (combo) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(item.widget));
        for (const auto& t : now) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(item.widget), Label(t).c_str());
      } else {
        GList* rows = gtk_container_get_children(GTK_CONTAINER(item.widget));
        for (GList* r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
        g_list_free(rows);
        for (const auto& t : now) {
          GtkWidget* label = gtk_label_new(Label(t).c_str());
          gtk_label_set_xalign(GTK_LABEL(label), 0);
          gtk_widget_show(label);
          gtk_container_add(GTK_CONTAINER(item.widget), label);
        }
      }
      item.items = now;
    }
    if (combo) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(item.widget), c.selected);
    } else {
      GtkListBoxRow* row = c.selected >= 0 ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(item.widget), c.selected) : nullptr;
      gtk_list_box_select_row(GTK_LIST_BOX(item.widget), row);
    }
  }

  static gboolean DrawPicture(GtkWidget*, cairo_t* cr, gpointer data) {
    Window* c = Find(HandleOf(data));
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (!c || !c->picture || !BitmapPixels(c->picture, &width, &height, &pixels)) return FALSE;
    cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                 CAIRO_FORMAT_RGB24, width, height, width * 4);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(image);
    return c->kind == WindowKind::kControl;  // a dialog's controls are drawn over its picture
  }

  // Wakes the loop when the next timer is due.
  void ScheduleTimer() {
    if (timer_source_) g_source_remove(timer_source_);
    timer_source_ = 0;
    auto& self = ThisThread();
    unsigned long long due = ~0ULL;
    for (const Timer& t : self.timers) due = std::min(due, t.dueMs);
    if (due == ~0ULL) return;
    guint wait = due > self.nowMs ? static_cast<guint>(due - self.nowMs) : 0;
    timer_source_ = g_timeout_add(wait, +[](gpointer self) -> gboolean {
      static_cast<Gtk*>(self)->timer_source_ = 0;
      RunToNextTimer();
      return G_SOURCE_REMOVE;
    }, this);
  }

  std::map<HWND, Item> items_;
  std::map<HWND, gpointer> trays_;  // AppIndicator objects
  guint timer_source_ = 0;
  static inline bool syncing_ = false;  // widget changes made by Sync are no person's doing
};

}  // namespace
}  // namespace plat::ui

// The backend, or null when there is no display to show windows on.
extern "C" __attribute__((visibility("default"))) plat::ui::Driver* QuorlenGtkDriver() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // Other threads' posts do not wake GTK: look at the queue now and then.
  g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  static plat::ui::Gtk gtk;
  return &gtk;
}
