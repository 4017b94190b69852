/*
 * Implements the platform web views on Qt WebEngine. A hidden page owns a QWebEnginePage; a
 * visible view controls a QML WebEngineView item that QML hands over through the WebViews
 * singleton. Both share WebViewCommon, which keeps handlers and user scripts, rebuilds the
 * injected script list on every change and passes it to the subclass's applyScripts. It also turns
 * loading signals and a single-shot timer into navigation delegate calls. Page script reaches C++
 * through a web channel object whose post calls deliver, which finds the handler by name.
 * evaluateScript wraps the source so the page answers one JSON text, which scriptResultFrom
 * parses.
 */
#include "Platform/qt/QtWebViews.h"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "Platform/Console.h"
#include "Platform/Json.h"

namespace platform::qt {

namespace {

// The error code given to didFailNavigation when the load timer fires before the load ends.
constexpr int kTimedOut = -1001;
const QString kReceiverName = QStringLiteral("lumoraScriptMessages");
const QString kChannelScriptName = QStringLiteral("lumora-webchannel");
const QString kHandlersScriptName = QStringLiteral("lumora-message-handlers");

// Ids start at 1 and grow for the life of the process, across both kinds; the atomic gives
// concurrent callers distinct ids.
int nextViewId() {
    static std::atomic<int> next{1};
    return next++;
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Encodes text as a JSON string literal that JavaScript can read; because of
// error_handler_t::replace, invalid UTF-8 is replaced instead of throwing.
std::string jsonLiteral(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs `script` and answers one JSON text: {"ok": value} or {"error": text}.
QString wrappedScript(const std::string& script) {
    // The indirect (0,eval) runs the script in global scope. An undefined result becomes null, and
    // a value JSON.stringify throws on, such as a cyclic object, becomes {"ok":null}. Example: the
    // script 1+1 answers {"ok":2}.
    return qs("(function(){var v;try{v=(0,eval)(" + jsonLiteral(script) +
              ");}catch(e){return JSON.stringify({error:String(e&&e.message||e)});}"
              "try{return JSON.stringify({ok:v===undefined?null:v});}catch(e){return '{\"ok\":null}';}})()");
}

// When parseJson yields anything but an object, the script counts as not run. An error that is not
// a string gets a fixed message, and a missing ok gives a null value.
ScriptResult scriptResultFrom(const QVariant& value) {
    ScriptResult result;
    const auto parsed = platform::parseJson(value.toString().toStdString());
    if (!parsed.is_object()) {
        result.error = "the script did not run";
    } else if (parsed.contains("error")) {
        result.error = parsed["error"].is_string() ? parsed["error"].get<std::string>() : "script error";
    } else {
        result.value = parsed.value("ok", nlohmann::json());
    }
    return result;
}

// Main world, where the web channel is registered, and top frame only.
QWebEngineScript makeScript(const QString& name, const QString& source,
                            QWebEngineScript::InjectionPoint point) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// Reads the web channel's client script from Qt's resources. When it is absent, each call prints
// the warning and returns an empty source, and the handlers script then returns early.
QString webChannelSource() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        platform::print("web view: the web channel script is missing; message handlers will not work");
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Defines window.webkit.messageHandlers.<name>.postMessage for every handler name, in the main frame.
QString handlersSource(const std::vector<std::string>& names) {
    // Inlined as a JavaScript array literal; for example, handlers a and b give ["a","b"]. In the
    // page, messages posted before the channel connects wait in pending and go out in order once
    // the receiver exists. Bodies that are not strings are sent as JSON text.
    const std::string list = nlohmann::json(names).dump();
    return qs(R"JS((function () {
  if (window.top !== window || typeof QWebChannel === "undefined") { return; }
  var names = )JS" +
              list + R"JS(;
  var receiver = null, pending = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    receiver = channel.objects.)JS" +
              kReceiverName.toStdString() + R"JS(;
    pending.forEach(function (m) { receiver.post(m[0], m[1]); });
    pending = [];
  });
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  names.forEach(function (name) {
    window.webkit.messageHandlers[name] = {
      postMessage: function (body) {
        var text = typeof body === "string" ? body : JSON.stringify(body);
        if (receiver) { receiver.post(name, text); } else { pending.push([name, text]); }
      }
    };
  });
})();)JS");
}

}  // namespace

// The object page script reaches through the web channel.
class ScriptMessageReceiver : public QObject {
    Q_OBJECT
  public:
    explicit ScriptMessageReceiver(std::function<void(QString, QString)> onPost)
        : onPost_(std::move(onPost)) {}
    // Q_INVOKABLE makes post callable from page script over the channel; name and body arrive as
    // the page sent them.
    Q_INVOKABLE void post(const QString& name, const QString& body) { onPost_(name, body); }

  private:
    std::function<void(QString, QString)> onPost_;
};

// What both kinds share: handlers, user scripts, the load timeout and the navigation delegate.
class WebViewCommon : public WebView {
  public:
    // The receiver's callback captures this; as a member, the receiver is destroyed with the view.
    WebViewCommon() : receiver_([this](const QString& name, const QString& body) { deliver(name, body); }) {
        // Single-shot, so each armed load fires its timeout handler at most once.
        timeout_.setSingleShot(true);
    }

    // Messages for names with no handler are ignored.
    void deliver(const QString& name, const QString& body) {
        const auto found = handlers_.find(name.toStdString());
        if (found == handlers_.end()) {
            return;
        }
        auto handler = found->second;  // may remove itself
        handler(ScriptMessage{name.toStdString(), body.toStdString(), webOrigin(currentUrl())});
    }

    // The scripts a page gets: the web channel and the handlers when there are any, then the user's.
    QList<QWebEngineScript> scripts() const {
        QList<QWebEngineScript> list;
        // The channel script is listed before the handlers script, which needs QWebChannel
        // defined. Handler names come from the map in sorted order.
        if (!handlers_.empty()) {
            std::vector<std::string> names;
            for (const auto& entry : handlers_) {
                names.push_back(entry.first);
            }
            list.append(
                makeScript(kChannelScriptName, webChannelSource(), QWebEngineScript::DocumentCreation));
            list.append(
                makeScript(kHandlersScriptName, handlersSource(names), QWebEngineScript::DocumentCreation));
        }
        // Names run user-0, user-1 and so on in insertion order; documentStart maps to document
        // creation, and any other time maps to document ready.
        int index = 0;
        for (const auto& [source, time] : userScripts_) {
            list.append(makeScript(QStringLiteral("user-%1").arg(index++), qs(source),
                                   time == UserScriptTime::documentStart ? QWebEngineScript::DocumentCreation
                                                                         : QWebEngineScript::DocumentReady));
        }
        return list;
    }

    // The delegate is locked once per status. When it is gone, only the calls are skipped, and the
    // timer still stops.
    void loadingChanged(const QWebEngineLoadingInfo& info) {
        auto delegate = delegate_.lock();
        const std::string url = info.url().toString().toStdString();
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                if (delegate) {
                    delegate->didStartNavigation(url);
                }
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                timeout_.stop();
                if (delegate) {
                    delegate->didFinishNavigation(url);
                }
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
            case QWebEngineLoadingInfo::LoadFailedStatus:
                timeout_.stop();
                // After the timer fires and stops the load, the stopped or failed status that
                // follows is dropped once, so the delegate hears only of the timeout.
                if (timedOut_) {
                    timedOut_ = false;
                    break;  // reported when the timer fired
                }
                if (delegate) {
                    delegate->didFailNavigation(url, {info.errorCode(), info.errorString().toStdString()});
                }
                break;
        }
    }

    // Each load clears the flag and replaces the previous timeout handler, so only the latest
    // load's stop action and url are used. Restarting the single-shot timer drops any earlier
    // countdown.
    void startTimeout(std::chrono::milliseconds timeout, std::function<void()> stop, const std::string& url) {
        timedOut_ = false;
        QObject::disconnect(&timeout_, nullptr, nullptr, nullptr);
        QObject::connect(&timeout_, &QTimer::timeout, [this, stop = std::move(stop), url] {
            timedOut_ = true;
            stop();
            if (auto delegate = delegate_.lock()) {
                delegate->didFailNavigation(url, {kTimedOut, "The request timed out."});
            }
        });
        timeout_.start(static_cast<int>(timeout.count()));
    }

    void addUserScript(const std::string& source, UserScriptTime time) override {
        userScripts_.emplace_back(source, time);
        applyScripts();
    }
    void removeAllUserScripts() override {
        userScripts_.clear();
        applyScripts();
    }
    // A handler added under an existing name replaces the old one. Every change re-applies the
    // whole list, so the handlers script names the current handlers.
    void addScriptMessageHandler(const std::string& name,
                                 std::function<void(const ScriptMessage&)> handler) override {
        handlers_[name] = std::move(handler);
        applyScripts();
    }
    void removeScriptMessageHandler(const std::string& name) override {
        handlers_.erase(name);
        applyScripts();
    }
    // Held weakly; navigation calls are skipped once the delegate is gone.
    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

  protected:
    // The URL the view shows now; deliver takes each message's origin from it.
    virtual std::string currentUrl() const = 0;
    // Gives the page the scripts of `scripts()`.
    virtual void applyScripts() = 0;

    std::map<std::string, std::function<void(const ScriptMessage&)>> handlers_;
    std::vector<std::pair<std::string, UserScriptTime>> userScripts_;
    std::weak_ptr<WebViewNavigationDelegate> delegate_;
    ScriptMessageReceiver receiver_;
    QTimer timeout_;
    // Set when the timer fires; cleared by the next load or by the one failure it drops.
    bool timedOut_ = false;
};

// A page without a view, driven from code. Whoever holds it may outlive the application object (a
// single instance of the process); the engine's default profile goes with that object and must not
// outlive its pages, so the page itself goes when the event loop ends, however it ends, and the
// object then does nothing.
class QtHiddenWebPage final : public WebViewCommon {
  public:
    QtHiddenWebPage() : id_(nextViewId()), page_(std::make_unique<QWebEnginePage>()) {
        // The receiver is registered and the channel set on the page in the constructor, before
        // any load can run.
        channel_.registerObject(kReceiverName, &receiver_);
        page_->setWebChannel(&channel_, QWebEngineScript::MainWorld);
        // The page is owned here, so this connection, which captures this, ends when the page is
        // destroyed.
        QObject::connect(page_.get(), &QWebEnginePage::loadingChanged,
                         [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
        // Without an application object, no quit hook is made and the page lives as long as this
        // object.
        if (auto* application = QCoreApplication::instance()) {
            quitting_ =
                QObject::connect(application, &QCoreApplication::aboutToQuit, [this] { closePage(); });
        }
    }
    // The quit hook is cut first because it captures this. Clearing alive_ then turns script
    // replies still in flight into no-ops.
    ~QtHiddenWebPage() override {
        QObject::disconnect(quitting_);
        *alive_ = false;
        closePage();
    }

    int viewId() const override { return id_; }
    void load(const std::string& url, std::chrono::milliseconds timeout) override {
        if (!page_) {
            return;
        }
        startTimeout(
            timeout,
            [this] {
                if (page_) {
                    page_->triggerAction(QWebEnginePage::Stop);
                }
            },
            url);
        page_->load(QUrl(qs(url)));
    }
    std::string url() const override { return currentUrl(); }
    void evaluateScript(const std::string& script, std::function<void(ScriptResult)> completion) override {
        // Once the page is gone, the completion is never called.
        if (!page_) {
            return;
        }
        page_->runJavaScript(wrappedScript(script), QWebEngineScript::MainWorld,
                             [alive = alive_, completion = std::move(completion)](const QVariant& value) {
                                 if (*alive && completion) {
                                     completion(scriptResultFrom(value));
                                 }
                             });
    }
    // A page without a view has no gestures.
    void setAllowsBackForwardNavigationGestures(bool) override {}

  private:
    std::string currentUrl() const override { return page_ ? page_->url().toString().toStdString() : ""; }
    void applyScripts() override {
        if (!page_) {
            return;
        }
        // Replaces the whole collection, so removed handlers and scripts leave the page's list.
        page_->scripts().clear();
        page_->scripts().insert(scripts());
    }
    // Stops the timer so it cannot fire after the page is gone. Runs on quit and again from the
    // destructor; the second run finds page_ null.
    void closePage() {
        timeout_.stop();
        page_.reset();
    }

    int id_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWebChannel channel_;
    std::unique_ptr<QWebEnginePage> page_;
    QMetaObject::Connection quitting_;
};

// The controller of a WebEngineView a screen's view declares.
class QtVisibleWebView final : public QObject, public WebViewCommon {
    Q_OBJECT
  public:
    // With no item yet, loads, scripts and evaluations are kept until attach.
    QtVisibleWebView() : id_(nextViewId()) { channel_.registerObject(kReceiverName, &receiver_); }
    ~QtVisibleWebView() override {
        *alive_ = false;
        timeout_.stop();
    }

    int viewId() const override { return id_; }

    // Re-attaching first cuts the old item's signals to this, and a null item just detaches. With
    // an item, this hooks loading, sets the channel, pushes scripts, loads the last requested URL
    // and then runs queued evaluations in order.
    void attach(QObject* item) {
        if (item_) {
            QObject::disconnect(item_, nullptr, this, nullptr);
        }
        item_ = item;
        if (!item_) {
            return;
        }
        QObject::connect(item_, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), this,
                         SLOT(onLoadingChanged(QWebEngineLoadingInfo)));
        item_->setProperty("webChannel", QVariant::fromValue(static_cast<QQmlWebChannel*>(&channel_)));
        applyScripts();
        if (!url_.empty()) {
            item_->setProperty("url", QUrl(qs(url_)));
        }
        // Moved out first because evaluateScript queues into pendingScripts_ again when the item
        // has no JS engine.
        auto waiting = std::move(pendingScripts_);
        for (auto& [script, completion] : waiting) {
            evaluateScript(script, std::move(completion));
        }
    }

    // The URL is kept for a later attach and for currentUrl. The timer starts even without an
    // item, so a view not attached in time reports a timeout.
    void load(const std::string& url, std::chrono::milliseconds timeout) override {
        url_ = url;
        startTimeout(
            timeout,
            [this] {
                if (item_) {
                    QMetaObject::invokeMethod(item_, "stop");
                }
            },
            url);
        if (item_) {
            item_->setProperty("url", QUrl(qs(url)));
        }
    }
    std::string url() const override { return currentUrl(); }
    void evaluateScript(const std::string& script, std::function<void(ScriptResult)> completion) override {
        // Without an item or its JS engine, the request waits in pendingScripts_ for attach.
        auto* engine = item_ ? qjsEngine(item_) : nullptr;
        if (!engine) {
            pendingScripts_.emplace_back(script, std::move(completion));
            return;
        }
        const int requestId = nextRequest_++;
        // A null completion leaves no entry, so scriptFinished drops the reply.
        if (completion) {
            replies_[requestId] = std::move(completion);
        }
        // Keeps the JS engine from taking ownership of this controller when newQObject wraps it.
        QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
        // Builds a closure that passes this request's id to scriptFinished, since runJavaScript's
        // callback gets only the result.
        QJSValue make = engine->evaluate(
            QStringLiteral("(function (ctl, id) { return function (r) { ctl.scriptFinished(id, r); }; })"));
        QJSValue callback = make.call({engine->newQObject(this), QJSValue(requestId)});
        QMetaObject::invokeMethod(item_, "runJavaScript", Q_ARG(QString, wrappedScript(script)),
                                  Q_ARG(QJSValue, callback));
    }
    void setAllowsBackForwardNavigationGestures(bool allowed) override { backForward_ = allowed; }

    // Unknown ids and ids already answered are ignored. The entry is erased before the completion
    // runs, so a completion that evaluates again finds a consistent map.
    Q_INVOKABLE void scriptFinished(int requestId, const QVariant& value) {
        const auto found = replies_.find(requestId);
        if (found == replies_.end()) {
            return;
        }
        auto completion = std::move(found->second);
        replies_.erase(found);
        completion(scriptResultFrom(value));
    }

  private slots:
    void onLoadingChanged(const QWebEngineLoadingInfo& info) { loadingChanged(info); }

  private:
    // Falls back to the last requested URL while no item is attached.
    std::string currentUrl() const override {
        return item_ ? item_->property("url").toUrl().toString().toStdString() : url_;
    }
    void applyScripts() override {
        const auto list = scripts();
        // An empty list is not pushed until something has been applied, so an untouched view
        // leaves the item's scripts alone; after a non-empty push, an empty list still clears
        // them.
        if (!item_ || (list.isEmpty() && !scriptsApplied_)) {
            return;
        }
        // Reached by property and method name through the meta-object system. If the property
        // yields no object, nothing is applied and scriptsApplied_ keeps its value.
        auto* collection = item_->property("userScripts").value<QObject*>();
        if (!collection) {
            return;
        }
        QMetaObject::invokeMethod(collection, "clear");
        for (const auto& script : list) {
            QMetaObject::invokeMethod(collection, "insert", Q_ARG(QWebEngineScript, script));
        }
        scriptsApplied_ = !list.isEmpty();
    }

    int id_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QQmlWebChannel channel_;
    QPointer<QObject> item_;
    std::string url_;
    bool backForward_ = false;
    bool scriptsApplied_ = false;
    int nextRequest_ = 1;
    std::map<int, std::function<void(ScriptResult)>> replies_;
    std::vector<std::pair<std::string, std::function<void(ScriptResult)>>> pendingScripts_;
};

// `WebViews` in QML: finds a visible web view's controller by id. Every QML engine gets its own
// instance (the engine owns it); the views they look up are shared by the process.
class WebViewRegistry : public QObject {
    Q_OBJECT
  public:
    // Held weakly, so the registry never keeps a view alive.
    static void add(int id, std::weak_ptr<QtVisibleWebView> view) { views()[id] = std::move(view); }

    // Prunes expired entries first, so an id whose view is gone gives false. Returns true once the
    // controller has taken the item.
    Q_INVOKABLE bool attach(int id, QObject* item) {
        auto& known = views();
        for (auto it = known.begin(); it != known.end();) {
            it = it->second.expired() ? known.erase(it) : std::next(it);
        }
        const auto found = known.find(id);
        if (found == known.end()) {
            return false;
        }
        found->second.lock()->attach(item);
        return true;
    }

  private:
    // A function-local static, so every registry instance, one per QML engine, shares this map.
    static std::map<int, std::weak_ptr<QtVisibleWebView>>& views() {
        static std::map<int, std::weak_ptr<QtVisibleWebView>> known;
        return known;
    }
};

// Only visible views enter the registry, since only they are attached from QML.
std::shared_ptr<WebView> QtWebViewFactory::makeWebView(WebViewKind kind) {
    if (kind == WebViewKind::hidden) {
        return std::make_shared<QtHiddenWebPage>();
    }
    auto view = std::make_shared<QtVisibleWebView>();
    WebViewRegistry::add(view->viewId(), view);
    return view;
}

// The flag turns every later call into a no-op.
void registerWebViewTypes() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    // The factory builds a new WebViewRegistry for each engine that asks for the singleton.
    qmlRegisterSingletonType<WebViewRegistry>(
        "Lumora.Web", 1, 0, "WebViews",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new WebViewRegistry; });
}

void initializeWebEngine() {
    const bool headless = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    // Sets the variable only when it is unset or empty; geteuid() of 0 means the process runs as
    // root.
    if ((headless || geteuid() == 0) && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QtWebEngineQuick::initialize();
}

}  // namespace platform::qt

#include "QtWebViews.moc"
