#pragma once
// The About panel: name, version and the two credit lines.
class QWidget;

namespace orvel::app {

namespace AboutPanel {
void show(QWidget* parent);
}

} // namespace orvel::app
