// The probe as a Qt generic plugin: QT_QPA_GENERIC_PLUGINS=twprobe (with QT_PLUGIN_PATH naming the
// folder that holds generic/) makes the application create a ProbeServer while it starts, and delete it
// when it ends. The text after the key, when given ("twprobe:<path>"), is the socket's path.
#include "ProbeServer.h"

#include <QGenericPlugin>

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

  public:
    QObject* create(const QString& name, const QString& parameter) override {
        if (name.compare(QLatin1String("twprobe"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        return new twtest::ProbeServer(parameter);
    }
};

#include "ProbePlugin.moc"
