#pragma once

// The busy overlay: a small frameless, always-on-top window with a spinning animation, centred on
// the screen while an article page is read, and a button that gives the article up (as Esc in
// the window does). It never takes the focus from the window.

#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace tovrin {

class BusyOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit BusyOverlay(QWidget* owner);

  Q_SIGNALS:
    void cancelRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer frames_;
    int angle_ = 0;
};

}  // namespace tovrin
