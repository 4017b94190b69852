#pragma once

#include <QString>
#include <QStringList>

namespace frontend_testing {

// Every Qt warning, critical or fatal message since the last clear.
inline QStringList& recordedWarnings() {
    static QStringList warnings;
    return warnings;
}

}  // namespace frontend_testing
