#pragma once
// The share sheet as the drawer menu and the page's share command reach it.
// The real sheet (vendor sharing SDK, per-platform contents, outcome
// messages) plugs in through setShared(); until then a stand-in logs the
// request and shares nothing.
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

    // The process's share sheet: the one installed last, else the stand-in.
    static ShareService& shared();
    // Installs the real sheet (or a recording one in tests); null puts the
    // stand-in back.
    static void setShared(std::shared_ptr<ShareService> service);
};

}  // namespace velmora
