/*
 * Swaps HOME and the working directory for temporary ones and puts the old values back on
 * destruction.
 */
#include "TestHome.h"

#include <QDir>

TestHome::TestHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldWork(QDir::currentPath())
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    QDir::setCurrent(m_work.path());
}

TestHome::~TestHome()
{
    // Leave m_work before the member destructors remove it.
    QDir::setCurrent(m_oldWork);
    qputenv("HOME", m_oldHome);
}

bool TestHome::isValid() const
{
    return m_home.isValid() && m_work.isValid();
}

QString TestHome::homePath() const
{
    return m_home.path();
}

QString TestHome::workPath() const
{
    return m_work.path();
}
