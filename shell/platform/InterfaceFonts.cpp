#include "InterfaceFonts.h"

#include <QFont>
#include <QStringList>

void substituteInterfaceFonts() {
    const struct {
        const char* named;
        const char* installed;
    } substitutions[] = {{"Microsoft YaHei UI", "Noto Sans CJK SC"}, {"Cascadia Mono", "DejaVu Sans Mono"}};
    for (const auto& [named, installed] : substitutions) {
        const QString family = QLatin1String(named);
        if (!QFont::substitutes(family).contains(QLatin1String(installed))) {
            QFont::insertSubstitution(family, QLatin1String(installed));
        }
    }
}
