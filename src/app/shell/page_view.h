#pragma once
// The page switch: the one place pages are built. A page not built yet shows
// its screen's title and subtitle.
#include <map>

#include <QPointer>
#include <QWidget>

#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;

// The page models a window keeps from the first visit of their page until the
// window closes, so leaving a page and coming back finds it as it was.
class KeptModels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The screen's kept model, made by `make` on first use and then owned here.
    template <typename Model, typename Make>
    Model& model(Screen screen, Make make) {
        if (auto* kept = qobject_cast<Model*>(models_[screen].data())) return *kept;
        Model* made = make();
        made->setParent(this);
        models_[screen] = made;
        return *made;
    }

private:
    std::map<Screen, QPointer<QObject>> models_;
};

// A new page for the screen; the caller owns it and drops it on the next switch.
QWidget* makePage(AppContext& context, KeptModels& kept, Screen screen, QWidget* parent);

// The page of a screen whose page does not exist yet.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(AppContext& context, Screen screen, QWidget* parent = nullptr);
};

} // namespace orvel::app
