#pragma once

// Keeps a program to one running copy per user. The first copy registers itself; a copy started
// later asks the registered one to bring its window forward and then ends. Each program has its
// own name, so Tovrin and Pellmoor never block each other.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "common/process_lock.h"

class QLocalServer;

namespace tovrin {

inline constexpr char kTovrinInstanceName[] = "{CAF49888-AF4E-4FDE-8797-51D5AEB5EEEF}";
inline constexpr char kPellmoorInstanceName[] = "{CAB47899-AF4E-5FDE-2757-51D5AEB5DBBF}";

// Restores the program's window and brings the window the user last worked in to the front.
using ActivateWindow = std::function<void()>;

class SingleInstanceGuard : public QObject {
    Q_OBJECT
  public:
    // Sets the guard up in runtimeDir (the user's runtime folder when empty). A guard that cannot
    // be set up lets the program run as if it were alone.
    explicit SingleInstanceGuard(const QString& name, const QString& runtimeDir = {},
                                 QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // False when this copy may run: it becomes the registered copy, and `activate` runs on its
    // thread whenever a later copy starts. True when a copy is registered, after asking it to
    // activate; called again inside the registered copy, it activates that copy at once.
    bool IsAlreadyRunning(ActivateWindow activate);

  private:
    bool AskRegisteredCopy() const;

    QString lockPath_;
    QString socketPath_;
    ProcessLock lock_;
    QLocalServer* server_ = nullptr;
    ActivateWindow activate_;
};

}  // namespace tovrin
