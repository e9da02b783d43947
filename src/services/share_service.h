#pragma once
// The share sheet as the drawer menu and the page's share command reach it.
// The app's sheet (HwShareSheet) is the default; tests install recording ones
// through setShared().
#include "app/share_model.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace velmora {

class ShareService {
public:
    virtual ~ShareService() = default;

    // Shows the share sheet for `model`, anchored to `anchor` where the sheet
    // is a popover (may be null). The sheet may fill a missing title into the
    // model it is given, so the model is taken by reference and must outlive
    // the call; the outcome is reported by the sheet itself, later.
    virtual void shareAllButtonClickHandler(GtkWidget* anchor, ShareModel& model) = 0;

    // The process's share sheet: the one installed last, else HwShareSheet.
    static ShareService& shared();
    // Installs another sheet (a recording one in tests); null puts the
    // app's own back.
    static void setShared(std::shared_ptr<ShareService> service);
};

}  // namespace velmora
