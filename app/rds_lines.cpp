// The "rds" lines of the monitor and the service: one per item an RDS group changed, under the
// keys RDS decoders' JSON commonly uses, so scripts written for them carry over.
#include <algorithm>
#include <cstdio>
#include <string>

#include <rdstmc_tmc.h>

#include "view.h"

namespace rdstmc::app {
namespace {

// As %0*X would, without printf: every line starts with the PI.
std::string Hex(int value, int digits) { return Value::Hex(static_cast<unsigned>(value), digits).TextValue(); }

// Spells a flag as the text form's words.
std::string Bool(int flag) { return flag ? "true" : "false"; }

Value Flag(int flag) { return Value::Bool(flag != 0); }

// Values are in kHz and print as MHz with one truncated decimal: 87650 gives "87.6", 531 gives
// "531 kHz". An empty list gives "(none)".
std::string Megahertz(const int* list, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        char buffer[24];
        // LF/MF frequencies are below 2 MHz and read better in kHz.
        if (list[i] < 2000) {
            std::snprintf(buffer, sizeof buffer, "%d kHz", list[i]);
        } else {
            std::snprintf(buffer, sizeof buffer, "%d.%d", list[i] / 1000, list[i] % 1000 / 100);
        }
        out += (i ? " " : "") + std::string(buffer);
    }
    return out.empty() ? "(none)" : out;
}

// The broadcast clock as local time with its offset: 2019-05-04T17:56:00+02:00.
std::string LocalClock(const RdsState& s) {
    // The offset arrives in half hours: +4 is 120 minutes.
    const long offsetMinutes = s.offsetHalfHours * 30L;
    // The local clock may fall on the day before or after the UTC date.
    long long minutes = TmcDaysFromDate(s.year, s.month, s.day) * 1440 + s.hour * 60 + s.minute + offsetMinutes;
    long long days = minutes / 1440;
    minutes %= 1440;
    // Integer division truncates toward zero, so a negative total needs this correction to land in
    // the day before.
    if (minutes < 0) minutes += 1440, --days;
    int y = 0, m = 0, d = 0;
    TmcDateFromDays(days, y, m, d);
    // The hh:mm of the offset uses its magnitude; the sign is printed separately.
    const int offset = static_cast<int>(offsetMinutes < 0 ? -offsetMinutes : offsetMinutes);
    const int clock = static_cast<int>(minutes);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:00%c%02d:%02d", y, m, d, clock / 60, clock % 60,
                  offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buffer;
}

std::string GroupName(int groupType) { return RdsGroupTypeName(static_cast<RdsGroupType>(groupType)); }

}  // namespace

// Emits one line for each bit set in `changes`, in the fixed order below, with the PI on every
// line.
void View::Rds(uint32_t changes, const RdsState& s) {
    // Only the text form gets the label, e.g. "PI 1A2B  " with two trailing spaces.
    const std::string label = json_ ? std::string() : "PI " + Hex(s.pi, 4) + "  ";
    // Each line brings one item of the station's state up to date: the PI,
    // the item, and what goes with it.
    const auto line = [&](const char* item, Value value, const std::string& text, Object more = {}) {
        // In JSON the fields are "pi", then `item`, then the members of `more`; in text form the
        // fields stay empty and only the labelled text is emitted.
        Object fields;
        if (json_) {
            fields.Reserve(2 + more.Members().size()).Add("pi", Value::Hex(s.pi, 4)).Add(item, std::move(value));
            fields.Append(std::move(more));
        }
        // Only a sink keeps the state: a file needs no key.
        Emit(EventKind::kRds, sink_ != nullptr ? std::string("rds/") + item : std::string(), std::move(fields),
             json_ ? std::string() : label + text, "rds");
    };
    // Text items keep the raw string in JSON and quote its Printable form in text.
    const auto text = [&](const char* key, const char* words, const char* value) {
        line(key, Value::Text(value), std::string(words) + " \"" + Printable(value) + "\"");
    };

    if (changes & kRdsServiceName) text("ps", "name", s.serviceName);
    if (changes & kRdsProgrammeType) {
        const char* name = RdsProgrammeTypeName(s.programmeType, false);
        // JSON carries both the RDS and the RBDS names of the type; the text names only the RDS
        // one.
        line("prog_type", Value::Integer(s.programmeType),
             "programme type " + std::to_string(s.programmeType) + " (" + name + ")",
             Object{{"prog_type_name", Value::Text(name)},
                    {"prog_type_name_rbds", Value::Text(RdsProgrammeTypeName(s.programmeType, true))}});
    }
    if (changes & kRdsTrafficProgramme) line("tp", Flag(s.trafficProgramme), "TP " + Bool(s.trafficProgramme));
    if (changes & kRdsTrafficAnnouncement) {
        line("ta", Flag(s.trafficAnnouncement), "TA " + Bool(s.trafficAnnouncement));
    }
    if (changes & kRdsMusic) line("is_music", Flag(s.music), s.music ? "music" : "speech");
    if (changes & kRdsDecoderIdentification) {
        // Bits 0 to 3 are stereo, artificial head, compressed and dynamic PTY; di = 5 reads
        // "decoder: stereo, compressed".
        const int di = s.decoderIdentification;
        line("di",
             Value::Of(Object{{"stereo", Flag(di & 1)}, {"artificial_head", Flag(di & 2)},
                              {"compressed", Flag(di & 4)}, {"dynamic_pty", Flag(di & 8)}}),
             std::string("decoder: ") + (di & 1 ? "stereo" : "mono") + (di & 2 ? ", artificial head" : "") +
                 (di & 4 ? ", compressed" : "") + (di & 8 ? ", dynamic PTY" : ""));
    }
    if (changes & kRdsRadioText) text("radiotext", "text", s.radioText);
    if (changes & kRdsRadioTextPlus) {
        // Each tag becomes one object in the JSON list and one quoted entry in the text.
        Value tags = Value::List();
        std::string words;
        for (int i = 0; i < s.tagCount; ++i) {
            const RdsTag& t = s.tags[i];
            const char* type = RdsContentTypeName(t.contentType);
            tags.Add(Value::Of(Object{{"content-type", Value::Text(type)}, {"data", Value::Text(t.text)}}));
            words += std::string(i ? ", " : "") + type + " \"" + Printable(t.text) + "\"";
        }
        line("radiotext_plus",
             Value::Of(Object{{"item_running", Flag(s.itemRunning)}, {"item_toggle", Value::Integer(s.itemToggle ? 1 : 0)},
                              {"tags", std::move(tags)}}),
             "RT+ " + std::string(s.itemRunning ? "running" : "not running") + (words.empty() ? "" : ": " + words));
    }
    if (changes & kRdsProgrammeItem) {
        const RdsProgrammeItem& p = s.programmeItem;
        // Packs the start as day << 11 | hour << 6 | minute: day 4 at 17:56 gives 8192 + 1088 + 56
        // = 9336.
        const int code = p.day << 11 | p.hour << 6 | p.minute;
        char clock[8], words[40];
        std::snprintf(clock, sizeof clock, "%02d:%02d", p.hour, p.minute);
        std::snprintf(words, sizeof words, "programme item: day %d, %s", p.day, clock);
        line("prog_item_number", Value::Integer(code), words,
             Object{{"prog_item_started", Value::Of(Object{{"day", Value::Integer(p.day)}, {"time", Value::Text(clock)}})}});
    }
    if (changes & kRdsCountry) {
        const std::string ecc = Hex(s.extendedCountryCode, 2);
        line("ecc", Value::Text(ecc), "extended country code " + ecc);
    }
    if (changes & kRdsLanguage) {
        line("language", Value::Integer(s.language), "language " + std::to_string(s.language));
    }
    if (changes & kRdsFrequenciesA) {
        // The text is built only in text form, where it is used.
        line("alt_frequencies_a", NumberList(s.frequencies, s.frequencyCount),
             json_ ? std::string() : "AF " + Megahertz(s.frequencies, s.frequencyCount));
    }
    // A changed-list index outside the known lists gives no line at all.
    if ((changes & kRdsFrequenciesB) && s.changedList >= 0 && s.changedList < s.listCount) {
        const RdsFrequencyList& l = s.lists[s.changedList];
        line("alt_frequencies_b",
             Value::Of(Object{{"tuned_frequency", Value::Integer(l.tuned)},
                              {"same_programme", NumberList(l.same, l.sameCount)},
                              {"regional_variants", NumberList(l.regional, l.regionalCount)}}),
             json_ ? std::string()
                   : "AF on " + Megahertz(&l.tuned, 1) + ": " + Megahertz(l.same, l.sameCount) +
                         (l.regionalCount ? ", regional " + Megahertz(l.regional, l.regionalCount) : ""));
    }
    // As with the lists, only an index within the known networks produces a line.
    if ((changes & kRdsOtherNetwork) && s.changedOtherNetwork >= 0 && s.changedOtherNetwork < s.otherNetworkCount) {
        const RdsOtherNetwork& n = s.otherNetworks[s.changedOtherNetwork];
        Object json;
        // Nine is the most members this object can receive.
        json.Reserve(9).Add("pi", Value::Hex(n.pi, 4)).Add("ps", n.name);
        json.Add("tp", Flag(n.trafficProgramme)).Add("ta", Flag(n.trafficAnnouncement));
        // A negative programme type or linkage, and a zero frequency or count, mean not known, and
        // that member is left out.
        if (n.programmeType >= 0) json.Add("prog_type", Value::Integer(n.programmeType));
        if (n.lastFrequency) json.Add("kilohertz", Value::Integer(n.lastFrequency));
        if (n.frequencyCount) json.Add("alt_frequencies", NumberList(n.frequencies, n.frequencyCount));
        if (n.mappedCount) {
            Value mapped = Value::List();
            for (int i = 0; i < n.mappedCount; ++i) {
                mapped.Add(Value::Of(Object{{"tuned_frequency", Value::Integer(n.mapped[i].tuned)},
                                            {"other_frequency", Value::Integer(n.mapped[i].other)}}));
            }
            json.Add("mapped_frequencies", std::move(mapped));
        }
        if (n.linkage >= 0) json.Add("linkage", Value::Integer(n.linkage));
        // In the text a running announcement shows TA in place of TP.
        line("other_network", Value::Of(std::move(json)),
             json_ ? std::string()
                   : "other network " + Hex(n.pi, 4) + " \"" + Printable(n.name) + "\"" +
                         (n.trafficAnnouncement ? " TA" : n.trafficProgramme ? " TP" : "") +
                         (n.frequencyCount ? " on " + Megahertz(n.frequencies, n.frequencyCount) : ""));
    }
    if (changes & kRdsProgrammeTypeName) text("pty_name", "programme type name", s.programmeTypeName);
    if (changes & kRdsLongServiceName) text("long_ps", "long name", s.longServiceName);
    // Each application is listed with its AID in hex and the group that carries it.
    if (changes & kRdsOpenData) {
        Value apps = Value::List();
        std::string words;
        for (int i = 0; i < s.openDataCount; ++i) {
            const RdsOpenDataApplication& a = s.openData[i];
            apps.Add(Value::Of(Object{{"oda_group", Value::Text(GroupName(a.groupType))}, {"aid", Value::Hex(a.aid, 4)}}));
            words += std::string(i ? ", " : "") + Hex(a.aid, 4) + " in " + GroupName(a.groupType);
        }
        line("open_data_app", std::move(apps), "applications " + words);
    }
    // The clock line needs both the change bit and a received clock.
    if ((changes & kRdsClock) && s.hasClock) {
        const std::string clock = LocalClock(s);
        line("clock_time", Value::Text(clock), "clock " + clock);
    }
}

}  // namespace rdstmc::app
