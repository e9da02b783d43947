/*
 * Gives container tests a controller whose view loads and appearance calls they can count and put
 * in order. Several controllers can share one journal, so a test reads the order across all of
 * them from a single list. The navigation title is the controller's name.
 */
#pragma once
// A view controller for container tests: a labelled box that writes every
// appearance call, as "name:willAppear" and the like, into a shared journal.
#include "components/view_controller.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

using Journal = std::vector<std::string>;

class RecordingViewController : public ViewController {
public:
    RecordingViewController(std::string name, std::shared_ptr<Journal> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {
        navigationItem().setTitle(name_);
    }
    const std::string& name() const { return name_; }
    // Incremented by each loadView call, so a test can tell how many times the container asked for
    // a view.
    int loads = 0;

    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

protected:
    GtkWidget* loadView() override {
        ++loads;
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_hexpand(box, TRUE);
        gtk_widget_set_vexpand(box, TRUE);
        GtkWidget* label = gtk_label_new(name_.c_str());
        gtk_widget_set_vexpand(label, TRUE);
        gtk_box_append(GTK_BOX(box), label);
        return box;
    }

private:
    // For a controller named "page", viewDidAppear adds "page:didAppear".
    void note(const char* what) { journal_->push_back(name_ + ":" + what); }
    std::string name_;
    std::shared_ptr<Journal> journal_;
};

}  // namespace velmora::test
