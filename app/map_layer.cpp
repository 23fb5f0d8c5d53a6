/*
 * Keeps a map layer both as a stream of per-feature events to the view and as one cached GeoJSON
 * text. Update turns each feature into JSON before taking the lock, then compares it by id with
 * the last drawn form. It sends an event with the next revision for each new or changed feature,
 * then a null one for each removed feature. Collection returns the cached text.
 */
#include "map_layer.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace rdstmc::app {
namespace {

std::string CollectionOf(const std::vector<std::string>& features, uint64_t revision) {
    return FeatureCollection(features, Object{{"revision", Value::Integer(static_cast<long long>(revision))}});
}

}  // namespace

void MapLayer::Update(const std::vector<MapFeature>& features) {
    std::vector<Drawn> now;
    now.reserve(features.size());
    for (const MapFeature& f : features) now.push_back({f.id, ToJson(f.feature)});

    // Held while the events go out, so that the collection and the events
    // never disagree on what a revision holds.
    std::lock_guard<std::mutex> guard(mutex_);
    // The keys view strings owned by drawn_, so they stay valid only until drawn_ is replaced
    // below.
    std::unordered_map<std::string_view, const std::string*> before;
    for (const Drawn& d : drawn_) before.emplace(d.id, &d.json);
    const uint64_t start = revision_;
    for (size_t i = 0; i < now.size(); ++i) {
        const auto it = before.find(now[i].id);
        if (it != before.end() && *it->second == now[i].json) continue;
        view_.MapFeature(++revision_, now[i].id, &features[i].feature);
    }
    std::unordered_set<std::string_view> kept;
    for (const Drawn& d : now) kept.insert(d.id);
    for (const Drawn& d : drawn_) {
        if (kept.count(d.id) == 0) view_.MapFeature(++revision_, d.id, nullptr);
    }
    // Nothing changed and a collection exists, so the old one stays. The first update always
    // builds one, even an empty one at revision 0.
    if (revision_ == start && !collection_.empty()) return;
    drawn_ = std::move(now);
    std::vector<std::string> texts;
    texts.reserve(drawn_.size());
    for (const Drawn& d : drawn_) texts.push_back(d.json);
    collection_ = CollectionOf(texts, revision_);
}

std::string MapLayer::Collection() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Before any update there is no cached text, so an empty collection at the current revision is
    // made on each call.
    return collection_.empty() ? CollectionOf({}, revision_) : collection_;
}

}  // namespace rdstmc::app
