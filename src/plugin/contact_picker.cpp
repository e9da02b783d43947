/*
 * Builds the picker window on present(), fills one list row for each record, and filters the rows
 * by the folded search text on each change. Each row carries its index into records_ as object
 * data; the filter, the activation handler and activateVisibleRow all map a row back to its record
 * through it. self_ holds a reference from present() until close(). Every path that ends the
 * picker (a chosen row, Cancel, Escape, stop-search, the close request) goes through close(),
 * which destroys the window and may drop the last reference.
 */
#include "plugin/contact_picker.h"

#include "platform/localized_strings.h"

#include <glib.h>

namespace velmora {
namespace {

// 180 ms in microseconds, the unit of the frame clock's frame time.
constexpr gint64 kFadeUs = 180 * 1000;

// The record index a row stands for.
constexpr const char* kRecordIndex = "velmora-record-index";

// A case-folded copy, used on both sides of the search comparison; a null result from GLib becomes
// "".
std::string folded(const std::string& text) {
    gchar* f = g_utf8_casefold(text.c_str(), -1);
    std::string out = f ? f : "";
    g_free(f);
    return out;
}

}  // namespace

std::shared_ptr<ContactPicker> ContactPicker::make(Chosen chosen) {
    // The constructor is private, so every picker lives in a shared_ptr, which shared_from_this()
    // in present() and in the handlers needs.
    return std::shared_ptr<ContactPicker>(new ContactPicker(std::move(chosen)));
}

ContactPicker::~ContactPicker() {
    if (window_) gtk_window_destroy(window_);
}

void ContactPicker::present(GtkWindow* parent) {
    // A second present() while the picker is shown does nothing.
    if (window_) return;
    build();
    if (parent) {
        gtk_window_set_transient_for(window_, parent);
        gtk_window_set_destroy_with_parent(window_, TRUE);
    }
    self_ = shared_from_this();
    gtk_widget_set_opacity(GTK_WIDGET(window_), 0.0);
    // Zero tells fadeIn to take the first frame's time as the start.
    fadeStart_ = 0;
    gtk_widget_add_tick_callback(GTK_WIDGET(window_), &ContactPicker::fadeIn, this, nullptr);
    gtk_window_present(window_);
}

gboolean ContactPicker::fadeIn(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<ContactPicker*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (self->fadeStart_ == 0) self->fadeStart_ = now;
    // Opacity grows with the time since the first frame, e.g. 90 ms in gives 0.5; from 180 ms on
    // it is 1 and the callback removes itself.
    const double progress = std::min(1.0, static_cast<double>(now - self->fadeStart_) / kFadeUs);
    gtk_widget_set_opacity(widget, progress);
    return progress < 1.0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void ContactPicker::build() {
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_modal(window_, TRUE);
    gtk_window_set_title(window_, localizedString("contactsPickerTitle").c_str());
    gtk_window_set_default_size(window_, 360, 520);

    GtkWidget* header = gtk_header_bar_new();
    GtkWidget* cancelButton = gtk_button_new_with_label(localizedString("cancel").c_str());
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), cancelButton);
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
    gtk_window_set_titlebar(window_, header);
    g_signal_connect_swapped(cancelButton, "clicked", G_CALLBACK(+[](ContactPicker* self) { self->cancel(); }), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(box, 8);
    gtk_widget_set_margin_end(box, 8);
    gtk_widget_set_margin_top(box, 8);
    gtk_widget_set_margin_bottom(box, 8);
    GtkWidget* entry = gtk_search_entry_new();
    entry_ = GTK_EDITABLE(entry);
    g_object_set(entry, "placeholder-text", localizedString("contactsPickerSearch").c_str(), nullptr);
    gtk_box_append(GTK_BOX(box), entry);
    g_signal_connect(entry, "search-changed", G_CALLBACK(+[](GtkSearchEntry* e, ContactPicker* self) {
                         // Each change stores the folded text and makes the list run the filter on
                         // every row again.
                         self->search_ = folded(gtk_editable_get_text(GTK_EDITABLE(e)));
                         gtk_list_box_invalidate_filter(self->list_);
                     }),
                     this);
    g_signal_connect_swapped(entry, "stop-search", G_CALLBACK(+[](ContactPicker* self) { self->cancel(); }), this);

    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scrolled, TRUE);
    list_ = GTK_LIST_BOX(gtk_list_box_new());
    gtk_list_box_set_selection_mode(list_, GTK_SELECTION_NONE);
    gtk_list_box_set_activate_on_single_click(list_, TRUE);
    GtkWidget* placeholder = gtk_label_new(localizedString("contactsPickerEmpty").c_str());
    gtk_widget_add_css_class(placeholder, "dim-label");
    gtk_widget_set_margin_top(placeholder, 24);
    gtk_list_box_set_placeholder(list_, placeholder);
    gtk_list_box_set_filter_func(
        list_,
        [](GtkListBoxRow* row, gpointer data) -> gboolean {
            auto* self = static_cast<ContactPicker*>(data);
            const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(row), kRecordIndex));
            // A row whose index is past the end of records_ is hidden.
            return index < self->records_.size() && self->matches(self->records_[index]);
        },
        this, nullptr);
    g_signal_connect(list_, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, ContactPicker* self) {
                         const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(row), kRecordIndex));
                         if (index >= self->records_.size()) return;
                         // A copy taken before close(), so the record handed to the callback does
                         // not depend on the picker's state.
                         const ContactRecord record = self->records_[index];
                         // Closed first: the answer may open something of its own.
                         std::shared_ptr<ContactPicker> keep = self->shared_from_this();
                         self->close();
                         if (self->chosen_) self->chosen_(record);
                     }),
                     this);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), GTK_WIDGET(list_));
    gtk_box_append(GTK_BOX(box), scrolled);
    gtk_window_set_child(window_, box);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, ContactPicker* self) -> gboolean {
                         if (key != GDK_KEY_Escape) return FALSE;
                         self->cancel();
                         return TRUE;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, ContactPicker* self) -> gboolean {
                         self->cancel();
                         // Returning TRUE stops the default close; cancel() destroys the window
                         // itself.
                         return TRUE;
                     }),
                     this);
    fillRows();
}

void ContactPicker::setRecords(std::vector<ContactRecord> records) {
    records_ = std::move(records);
    recordsSet_ = true;
    if (window_) fillRows();
}

void ContactPicker::fillRows() {
    if (!list_) return;
    // Rows are removed from the front until the first child that is not a row.
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list_))) {
        if (!GTK_IS_LIST_BOX_ROW(child)) break;
        gtk_list_box_remove(list_, child);
    }
    for (size_t i = 0; i < records_.size(); ++i) {
        const ContactRecord& record = records_[i];
        GtkWidget* row = gtk_list_box_row_new();
        // The row's index into records_ is all that the filter and the activation read from it.
        g_object_set_data(G_OBJECT(row), kRecordIndex, GSIZE_TO_POINTER(i));
        GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_widget_set_margin_top(lines, 6);
        gtk_widget_set_margin_bottom(lines, 6);
        gtk_widget_set_margin_start(lines, 6);
        GtkWidget* name = gtk_label_new(record.displayName.c_str());
        gtk_label_set_xalign(GTK_LABEL(name), 0);
        gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
        gtk_widget_add_css_class(name, "heading");
        gtk_box_append(GTK_BOX(lines), name);
        // The second line appears only for a contact with a mobile number.
        if (!record.mobile.empty()) {
            GtkWidget* mobile = gtk_label_new(record.mobile.c_str());
            gtk_label_set_xalign(GTK_LABEL(mobile), 0);
            gtk_widget_add_css_class(mobile, "dim-label");
            gtk_box_append(GTK_BOX(lines), mobile);
        }
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), lines);
        gtk_list_box_append(list_, row);
    }
}

bool ContactPicker::matches(const ContactRecord& record) const {
    if (search_.empty()) return true;
    // The folded name is searched for the folded text, while the mobile number is searched as it
    // is.
    return folded(record.displayName).find(search_) != std::string::npos ||
           record.mobile.find(search_) != std::string::npos;
}

// Works from records_ and search_ alone, so it gives the same answer whether or not the window is
// shown.
std::vector<ContactRecord> ContactPicker::visibleRecords() const {
    std::vector<ContactRecord> out;
    for (const ContactRecord& record : records_) {
        if (matches(record)) out.push_back(record);
    }
    return out;
}

void ContactPicker::setSearchText(const std::string& text) {
    if (entry_) gtk_editable_set_text(entry_, text.c_str());
    // search_ is set here too, so the search holds even before the window is built.
    search_ = folded(text);
    if (list_) gtk_list_box_invalidate_filter(list_);
}

// index counts only visible rows, starting at 0, e.g. 1 activates the second visible row. The
// activation runs the row-activated handler, which hands over the record and closes the picker.
// Returns false when the picker is not shown or fewer rows are visible.
bool ContactPicker::activateVisibleRow(size_t index) {
    if (!list_) return false;
    size_t seen = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list_)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_LIST_BOX_ROW(child)) continue;
        const auto i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(child), kRecordIndex));
        if (i >= records_.size() || !matches(records_[i])) continue;
        if (seen++ == index) {
            gtk_widget_activate(child);
            return true;
        }
    }
    return false;
}

void ContactPicker::cancel() {
    // keep holds the picker while close() drops self_; chosen_ is never called on this path.
    std::shared_ptr<ContactPicker> keep = shared_from_this();
    close();
}

void ContactPicker::close() {
    if (!window_) return;
    // window_ is cleared before the destroy, so isShown() is false and a nested close() returns at
    // once.
    GtkWindow* window = std::exchange(window_, nullptr);
    list_ = nullptr;
    entry_ = nullptr;
    gtk_window_destroy(window);
    // This is the last step because it may drop the last reference and destroy the picker; nothing
    // after it uses members.
    self_.reset();
}

}  // namespace velmora
