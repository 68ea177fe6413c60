// A user at the real programs' message boxes, for tests that start the real Tovrin or Pellmoor:
// loaded into either through Qt's generic plugins (QT_QPA_GENERIC_PLUGINS=tovrin_answerer), it
// answers every message box as soon as it shows — Yes where there is one, else OK — and appends
// its text, one line each, to the file TOVRIN_TEST_ANSWERS names. The programs carry nothing for
// it.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

namespace {

class Answerer : public QObject {
  public:
    explicit Answerer(QString log) : log_(std::move(log)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                Record(box->text());
                // After the box's own show has run, as a click would come.
                QMetaObject::invokeMethod(
                    box, [box = QPointer<QMessageBox>(box)] { Click(box); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static void Click(QMessageBox* box) {
        if (!box) {
            return;
        }
        QAbstractButton* button = box->button(QMessageBox::Yes);
        if (!button) {
            button = box->button(QMessageBox::Ok);
        }
        if (button) {
            button->click();
        }
    }

    void Record(const QString& text) const {
        QFile file(log_);
        if (!log_.isEmpty() && file.open(QIODevice::Append)) {
            file.write(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n');
        }
    }

    QString log_;
};

class AnswererPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "answerer.json")
  public:
    QObject* create(const QString&, const QString&) override {
        auto* answerer = new Answerer(qEnvironmentVariable("TOVRIN_TEST_ANSWERS"));
        QCoreApplication::instance()->installEventFilter(answerer);
        return answerer;
    }
};

}  // namespace

#include "answerer_plugin.moc"
