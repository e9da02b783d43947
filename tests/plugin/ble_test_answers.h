#pragma once
// What the Bluetooth LE tests listen with: a callback property's answers,
// collected in order, as a page's reply function would receive them.
#include "plugin/kble.h"
#include "support/main_loop.h"

#include <chrono>
#include <memory>
#include <vector>

namespace velmora::test {

struct BleAnswers {
    std::shared_ptr<std::vector<Kble::Answer>> got = std::make_shared<std::vector<Kble::Answer>>();

    void listen(ServiceCallback<Kble::Answer>& property) {
        property.set<std::vector<Kble::Answer>>(
            got, [](std::vector<Kble::Answer>& list, const Kble::Answer& answer) { list.push_back(answer); });
    }
    bool waitFor(size_t count) {
        return runUntil([&] { return got->size() >= count; }, std::chrono::seconds(20));
    }
    size_t size() const { return got->size(); }
    std::string at(size_t i) const { return i < got->size() ? got->at(i).value_or("(null)") : "(missing)"; }
};

}  // namespace velmora::test
