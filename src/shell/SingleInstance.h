#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per program folder: the first copy holds a lock file and listens on a local socket;
// a later copy finds the lock taken, asks the first to come to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // key: names the lock and the socket (the application title and the program folder).
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString keyFor(const QString& title, const QString& programFolder);

    // True when this copy is the first: it then holds the lock and listens. False when another copy runs.
    bool claim();
    // Asks the running copy to come to the front; true when it answered.
    bool activateRunning(int timeoutMs = 2000);

signals:
    // Another copy asked this one to come to the front.
    void activationRequested();

private:
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
