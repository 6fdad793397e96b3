#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <utility>

// Providers: process-wide objects created on first use and never disposed
// while the program runs. Each holds a notifier whose state others watch
// through its changed() signal; writers call the notifier's operations.
// Test fixtures drop every instance with provider::resetAll().
namespace provider {
void registerReset(std::function<void()> reset);
void resetAll();
}  // namespace provider

// Tag tells apart two providers of one type (e.g. several bool notifiers).
template <class T, class Tag = T>
class Provider {
public:
    static T& instance()
    {
        if (!_instance) {
            _instance = std::make_unique<T>();
            provider::registerReset([] { _instance.reset(); });
        }
        return *_instance;
    }
    static bool exists() { return bool(_instance); }
    static void reset() { _instance.reset(); }

private:
    static inline std::unique_ptr<T> _instance;
};

// The one signal every notifier has.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

// A notifier whose whole state is one value; setState publishes it.
template <class S>
class StateNotifier : public NotifierBase {
public:
    explicit StateNotifier(S initial = S{}) : _state(std::move(initial)) {}
    const S& state() const { return _state; }
    void setState(S state)
    {
        _state = std::move(state);
        Q_EMIT changed();
    }

protected:
    S _state;
};
