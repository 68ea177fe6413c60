#pragma once

// The busy overlay: a small frameless, transparent, always-on-top window with a spinning
// animation, centred on the screen while an article page is read. It takes no input.

#include <QTimer>
#include <QWidget>

namespace tovrin {

class BusyOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit BusyOverlay(QWidget* owner);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer frames_;
    int angle_ = 0;
};

}  // namespace tovrin
