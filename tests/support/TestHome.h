#ifndef TESTHOME_H
#define TESTHOME_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Gives a test its own temporary HOME and working directory for its lifetime,
// so nothing touches the real home directory.
class TestHome
{
public:
    TestHome();
    ~TestHome();

    bool isValid() const;
    QString homePath() const;
    QString workPath() const;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_work;
    QByteArray m_oldHome;
    QString m_oldWork;
};

#endif // TESTHOME_H
