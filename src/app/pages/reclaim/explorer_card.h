#pragma once
// "Where your space is": the card over the explorer model (overview of areas,
// drill-down, Full Disk Access notice, footer).
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/pages/reclaim/explorer_model.h"
#include "design/card.h"

class QVBoxLayout;

namespace orvel::design {
class SizeRowList;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class Workspace;

class ExplorerCard : public design::Card {
    Q_OBJECT
public:
    ExplorerCard(std::shared_ptr<ExplorerModel> model, bool showsScanButton, Workspace& workspace,
                 QWidget* parent = nullptr);

    ExplorerModel& model() const { return *model_; }
    // The overview's areas and the drilled folder's entries (each shown only in its state).
    design::SizeRowList* areaRows() const { return areas_; }
    design::SizeRowList* entryRows() const { return entries_; }

protected:
    void paletteEnvironmentChanged() override;

private:
    void rebuild();
    void syncProgress();
    QWidget* header();
    QWidget* scanningBlock();
    void addOverview(const reclaim::Reconciliation& rec, const reclaim::ExplorerCapacity& capacity);
    void addDrill();
    QWidget* breadcrumb();
    QWidget* remainderBlock(const reclaim::Reconciliation& rec);
    QWidget* deniedFolders(const std::vector<std::string>& denied);
    QWidget* footer(const reclaim::ExplorerResult& result);

    std::shared_ptr<ExplorerModel> model_;
    bool showsScanButton_;
    Workspace& workspace_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<design::TextLabel> progressLabel_;
    design::SizeRowList* areas_ = nullptr;     // the overview's areas
    design::SizeRowList* entries_ = nullptr;   // the entries of the folder drilled into
    std::map<std::string, std::string> names_; // a row's path to its name as stored
    bool rebuildQueued_ = false;
};

} // namespace orvel::app
