// The map layer told change by change: what a page applies must add up to
// the layer it would fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_layer.h"

namespace rdstmc::app {
namespace {

// Lines keeps every event as the JSON line it would be written as, so the test can compare exact
// text, revisions included.
class Lines final : public EventSink {
public:
    void Take(const Event& e, double) override {
        std::string line;
        WriteJsonLine(line, e.kind, e.fields, {});
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

// The id is both the key and part of the body; `extent` makes a changed body under the same id.
MapFeature Feature(const std::string& id, int extent) {
    return {id, Value::Of(Object{{"type", Value::Text("Feature")}, {"id", Value::Text(id)}, {"extent", Value::Integer(extent)}})};
}

// Each Update is compared with the previous set. A new, changed or removed feature gives one event
// with the next revision, and an unchanged one gives none.
TEST(MapLayer, TellsWhatCameChangedOrWentWithConsecutiveRevisionsAndServesTheLayerAtItsRevision) {
    Lines sink;
    View view(sink);
    MapLayer layer(view);
    EXPECT_EQ(layer.Collection(), "{\"type\":\"FeatureCollection\",\"revision\":0,\"features\":[\n]}\n");

    layer.Update({Feature("a", 1), Feature("b", 2)});
    layer.Update({Feature("a", 1), Feature("b", 2)});
    // Revisions 1 and 2 came from the first Update; the identical second one added nothing.
    ASSERT_EQ(sink.lines.size(), 2u) << "the same features again tell nothing";
    EXPECT_EQ(sink.lines[0],
              "{\"event\":\"map_feature\",\"revision\":1,\"id\":\"a\",\"feature\":{\"type\":\"Feature\",\"id\":\"a\","
              "\"extent\":1}}\n");

    // "c" is new (revision 3), "a" changed (revision 4) and "b" is gone (revision 5, with a null
    // feature). The order is the given order, then removals.
    layer.Update({Feature("c", 3), Feature("a", 4)});
    ASSERT_EQ(sink.lines.size(), 5u);
    EXPECT_NE(sink.lines[2].find("\"revision\":3,\"id\":\"c\""), std::string::npos) << sink.lines[2];
    EXPECT_NE(sink.lines[3].find("\"revision\":4,\"id\":\"a\",\"feature\":{\"type\":\"Feature\",\"id\":\"a\",\"extent\":4}"),
              std::string::npos)
        << sink.lines[3];
    EXPECT_EQ(sink.lines[4], "{\"event\":\"map_feature\",\"revision\":5,\"id\":\"b\",\"feature\":null}\n");
    // The collection lists the last update's features in its order and carries the revision of the
    // last change.
    EXPECT_EQ(layer.Collection(),
              "{\"type\":\"FeatureCollection\",\"revision\":5,\"features\":[\n"
              "{\"type\":\"Feature\",\"id\":\"c\",\"extent\":3},\n{\"type\":\"Feature\",\"id\":\"a\",\"extent\":4}\n]}\n");

    // Removing "c" and "a" gives two events, so the revision reaches 7 while the collection is
    // empty.
    layer.Update({});
    EXPECT_EQ(sink.lines.size(), 7u);
    EXPECT_EQ(layer.Collection(), "{\"type\":\"FeatureCollection\",\"revision\":7,\"features\":[\n]}\n");
}

}  // namespace
}  // namespace rdstmc::app
