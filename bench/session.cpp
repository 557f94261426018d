#include "session.h"

#include <cstring>

#include "call.h"
#include "fakehost.h"

namespace {

void callService(Session& s, uint32_t code) {
    callChecked(codeAddress(s.module.gauge->service_callback), {word(s.module.gauge), code, 0}, false);
}

void fillSources(ElementHeader* element, const HostValues& values) {
    for (const ElementSource& source : sourcesOf(element)) {
        auto found = values.find(source.record->token);
        source.record->value =
            source.record->token == 0 || found == values.end() ? 0.0 : found->second;
    }
}

}  // namespace

bool openSession(const std::string& path, Session* session, std::string* error) {
    if (!loadGaugeModule(path, &session->module, error)) return false;
    resetFakeHost(session->module.name.c_str());
    installHostTable(session->module, &fakeHost().table);
    session->chain = elementChain(session->module.gauge);
    session->textBuffers.assign(session->chain.size(), std::vector<char>(kHostTextBufferBytes, 0));
    callService(*session, kServiceInit);
    return true;
}

void runFrame(Session& s, const HostValues& values) {
    fakeHost().values = values;
    callService(s, kServiceUpdate);
    s.frame.clear();
    for (size_t i = 0; i < s.chain.size(); ++i) {
        ElementHeader* element = s.chain[i];
        fillSources(element, values);
        ElementFrame result = {element, {}, {}, false};
        if (element->kind == kString) {
            auto* string = reinterpret_cast<StringElement*>(element);
            std::memset(s.textBuffers[i].data(), 0, kHostTextBufferBytes);
            string->text_buffer = s.textBuffers[i].data();
        }
        for (const ElementCallback& c : valueCallbacksOf(element)) {
            result.results.push_back(callChecked(codeAddress(c.callback), {word(element)}, true).st0);
        }
        if (element->kind == kString) {
            result.text.assign(s.textBuffers[i].data(), strnlen(s.textBuffers[i].data(), kHostTextBufferBytes));
        }
        result.hidden = (element->image_flags & kImageFlagHidden) != 0;
        s.frame.push_back(result);
    }
    callService(s, kServiceDraw);
}

void closeSession(Session& s) {
    if (s.module.handle == nullptr) return;
    callService(s, kServiceShutdown);
    unloadGaugeModule(&s.module);
}
