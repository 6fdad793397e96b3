#pragma once

#include <QObject>
#include <QPointer>

class ExplorerPanelHandle;

// A process-wide key through which other screens reach one explorer panel.
// Its state is null while no panel holds it (the panel is not shown, or it
// was destroyed).
class ExplorerPanelKey {
public:
    // The owner's lifetime bounds the attachment: once it is destroyed the key
    // is empty again without any call.
    void attach(QObject* owner, ExplorerPanelHandle* handle);
    void detach(const QObject* owner);
    ExplorerPanelHandle* currentState() const;

private:
    QPointer<QObject> _owner;
    ExplorerPanelHandle* _handle = nullptr;
};
