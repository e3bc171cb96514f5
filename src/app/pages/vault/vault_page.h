#pragma once
// The Vault screen: the header's job buttons, the Health and Large files tabs,
// the notice of the last failure and the Trash confirmation sheet. The page
// owns its model through shared_ptr; work still running when the page closes
// keeps the model until it has stored its result.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/pages/vault/trash_sheet.h"
#include "app/pages/vault/vault_model.h"

namespace orvel::design {
class Notice;
class OrvelButton;
class OrvelSegmented;
class PageHeader;
} // namespace orvel::design

namespace orvel::app {

class AppContext;
class HealthTab;
class LargeTab;
class Navigation;
class Workspace;

// Shows the paths that still exist (links followed) in the file manager, in
// one request; nothing when none is left.
void revealExisting(Workspace& workspace, const std::vector<std::string>& paths);

class VaultPage : public QWidget {
    Q_OBJECT
public:
    VaultPage(std::shared_ptr<VaultModel> model, Workspace& workspace, Navigation* nav, QWidget* parent = nullptr);

    VaultModel& model() const { return *model_; }
    design::OrvelButton* cancelButton() const { return cancel_; }
    design::OrvelButton* createButton() const { return create_; }
    design::OrvelButton* checkButton() const { return check_; }
    design::OrvelButton* chooseButton() const { return choose_; }
    design::OrvelButton* findButton() const { return find_; }
    design::Notice* errorNotice() const { return error_; }
    HealthTab* health() const { return health_; }
    LargeTab* large() const { return large_; }
    TrashSheet* sheet() const { return sheet_; }
    // Ctrl+R: check on the Health tab, find on the Large files tab, when allowed.
    void runPrimary();

private:
    void sync();
    void syncSheet();

    std::shared_ptr<VaultModel> model_;
    Workspace& workspace_;
    design::PageHeader* header_;
    design::OrvelButton* cancel_;
    design::OrvelButton* create_;
    design::OrvelButton* check_;
    design::OrvelButton* choose_;
    design::OrvelButton* find_;
    design::OrvelSegmented* tabs_;
    design::Notice* error_;
    HealthTab* health_;
    LargeTab* large_;
    QPointer<TrashSheet> sheet_;
};

QWidget* makeVaultPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
