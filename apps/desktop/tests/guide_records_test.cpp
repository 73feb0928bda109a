// Reading and writing of the guide records: both forms, defaults and nulls, the three states
// of optional lists, number bounds, repeated and unknown keys, and the nesting limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "guide/records.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

// Text in, compact text out (read from text, and again from a parsed value).
template <class T>
void expect_reads_as(const std::string& input, const std::string& compact) {
  // A failed ASSERT returns from this helper alone, which keeps the dereferences below it valid
  // while the calling test goes on to its next case.
  auto from_text = json::from_text<T>(input);
  ASSERT_TRUE(from_text) << input << ": " << from_text.error();
  EXPECT_EQ(json::to_compact(*from_text), compact) << input;
  auto parsed = json::parse(input);
  ASSERT_TRUE(parsed);
  auto from_value = json::from_value<T>(*parsed);
  ASSERT_TRUE(from_value) << input << ": " << from_value.error();
  // The two records are compared with each other and not as text, so a difference that the compact
  // form leaves out would still show.
  EXPECT_EQ(*from_value, *from_text) << input;
}

// Takes the text route alone. A parsed value can behave differently: a repeated key is an error
// when read from text, but json::parse has already reduced it to one entry.
template <class T>
void expect_rejected(const std::string& input) {
  EXPECT_FALSE(json::from_text<T>(input)) << input;
}

// A list can be absent, empty or filled. An empty list is written back as [], while an absent one
// leaves no key, so code that merges the two states breaks the first and second cases.
TEST(GuideAudienceRecord, ListsKeepTheirThreeStates) {
  expect_reads_as<GuideAudience>(R"({"races":[]})", R"({"races":[]})");
  expect_reads_as<GuideAudience>(R"({})", R"({})");
  // Null is a second way to say absent. It is not kept as a state of its own, so the key
  // disappears on write.
  expect_reads_as<GuideAudience>(R"({"starts":null})", R"({})");
  expect_reads_as<GuideAudience>(R"({"anyOf":[]})", R"({"anyOf":[]})");
  // Table order on write; keys of other records and other case are dropped.
  expect_reads_as<GuideAudience>(R"({"excludeClasses":["paladin"],"Races":["x"],"legs":["mulgore"],"x":{"a":[1]}})",
                                 R"({"legs":["mulgore"],"excludeClasses":["paladin"]})");
  // Alternatives are audiences themselves, read by the same rules, and they keep the order in
  // which they were given.
  expect_reads_as<GuideAudience>(R"({"anyOf":[{"races":["tauren"]},{"legs":["mulgore"],"races":["orc"]}]})",
                                 R"({"anyOf":[{"races":["tauren"]},{"legs":["mulgore"],"races":["orc"]}]})");
  // Array form: up to seven values, null for a key in the middle.
  expect_reads_as<GuideAudience>(R"([["durotar"],null,["orc"]])", R"({"starts":["durotar"],"races":["orc"]})");
  // An empty array fills no position, which gives the same record as an empty object.
  expect_reads_as<GuideAudience>(R"([])", R"({})");
  // Eight values are one too many, even though each of them is null.
  expect_rejected<GuideAudience>(R"([null,null,null,null,null,null,null,null])");
  // Null may stand for a whole list but not for an item in it. The next cases also refuse an item
  // of the wrong type and a single string in place of a list.
  expect_rejected<GuideAudience>(R"({"races":[null]})");
  expect_rejected<GuideAudience>(R"({"races":["orc",1]})");
  expect_rejected<GuideAudience>(R"({"races":"orc"})");
  expect_rejected<GuideAudience>(R"({"anyOf":[null]})");
  // Both values are valid by themselves; the repeated key is what gets the text refused.
  expect_rejected<GuideAudience>(R"({"races":["orc"],"races":["troll"]})");
}

TEST(GuideAudienceRecord, NestingStopsAtTheReadersLimit) {
  // Each level of anyOf takes an object and an array: 63 levels nest 127 deep inside the
  // outermost object, 64 levels 128 deep.
  auto nested = [](int levels) {
    // One level gives {"anyOf":[{}]}, so the innermost audience is empty and depth is the one
    // thing that varies between the two checks.
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"anyOf":[)";
    text += "{}";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
  };
  // The two checks sit on either side of the limit, so moving it by one level in either direction
  // makes one of them fail.
  EXPECT_TRUE(json::from_text<GuideAudience>(nested(63))) << json::from_text<GuideAudience>(nested(63)).error();
  EXPECT_FALSE(json::from_text<GuideAudience>(nested(64)));
}

TEST(GuideOrderRuleRecord, StepIdIsRequiredAndTheAudienceOptional) {
  expect_reads_as<GuideOrderRule>(R"({"stepId":"s1-0833"})", R"({"stepId":"s1-0833"})");
  expect_reads_as<GuideOrderRule>(R"({"audience":null,"stepId":"s1-0833"})", R"({"stepId":"s1-0833"})");
  // Output follows the record's own key order, so audience comes first although the input gave it
  // last.
  expect_reads_as<GuideOrderRule>(R"({"stepId":"s","audience":{"classes":["paladin"]}})",
                                  R"({"audience":{"classes":["paladin"]},"stepId":"s"})");
  // The audience holds the first array position, so a rule without one needs a null there to bring
  // the id into the second.
  expect_reads_as<GuideOrderRule>(R"([null,"s1-0833"])", R"({"stepId":"s1-0833"})");
  // An audience that is present, even an empty one, does not make up for the missing id.
  expect_rejected<GuideOrderRule>(R"({"audience":{}})");
  expect_rejected<GuideOrderRule>(R"({"stepId":null})");
  // The lone string lands in the audience position, and no step id is left. The next case fails
  // the other way, with three values for two positions.
  expect_rejected<GuideOrderRule>(R"(["s1-0833"])");
  expect_rejected<GuideOrderRule>(R"([null,"a","b"])");
}

TEST(GuideQuestRecords, ObjectivesTrackingAndOptionalInstructions) {
  // A missing requirements list becomes an empty one and is written out. Missing optional fields
  // such as questId are left out instead, so the output shows which kind a field is.
  expect_reads_as<GuideQuestObjective>(R"({"quest":"Rude Awakening","action":"complete"})",
                                       R"({"quest":"Rude Awakening","action":"complete","requirements":[]})");
  // Quest id 0 is kept and written. Zero counts as a value here, so presence must be tested on the
  // optional and not on the number.
  expect_reads_as<GuideQuestObjective>(R"({"action":"turn-in","questId":0,"quest":"Q","sourceUrl":"https://x/quest=363"})",
                                       R"({"quest":"Q","questId":0,"sourceUrl":"https://x/quest=363","action":"turn-in","requirements":[]})");
  expect_reads_as<GuideQuestObjective>(R"(["Q",null,null,"complete"])", R"({"quest":"Q","action":"complete","requirements":[]})");
  // 4294967295 is the largest unsigned 32-bit number; the list below refuses 4294967296, one above
  // it.
  expect_reads_as<GuideQuestObjective>(R"({"quest":"Q","questId":4294967295,"action":"a","instruction":null,"audience":null})",
                                       R"({"quest":"Q","questId":4294967295,"action":"a","requirements":[]})");
  // A field with a default may be missing but not null, as requirements shows. Ids must be written
  // as whole numbers: 363.0 is refused despite its whole value, and "363" is not converted. The
  // first array stops before the action in fourth place, and the second has eight values.
  for (const char* bad : {R"({"quest":"Q","action":"a","requirements":null})", R"({"action":"a"})", R"({"quest":"Q"})",
                          R"({"quest":"Q","action":"a","questId":-1})", R"({"quest":"Q","action":"a","questId":4294967296})",
                          R"({"quest":"Q","action":"a","questId":363.0})", R"({"quest":"Q","action":"a","questId":"363"})",
                          R"(["Q",null,null])", R"(["Q",null,null,"a",null,[],null,null])"}) {
    expect_rejected<GuideQuestObjective>(bad);
  }
  expect_reads_as<GuideQuestTracking>(R"({"variants":[]})", R"({"variants":[]})");
  // From the outside in, the brackets are the tracking record, its list of variants, one variant
  // with a null audience, that variant's list of quests, and one quest as id and name. The array
  // form therefore works at each depth, not just for the outermost record.
  expect_reads_as<GuideQuestTracking>(R"([[[null,[[865,"Raptor Horns"]]]]])",
                                      R"({"variants":[{"quests":[{"id":865,"name":"Raptor Horns"}]}]})");
  // Here the list itself is required: [] passes above, but leaving out the key fails. This differs
  // from the objective's requirements, which fall back to an empty list.
  expect_rejected<GuideQuestTracking>(R"({})");
  expect_rejected<GuideTrackerVariant>(R"({"audience":{}})");
  expect_rejected<GuideTrackerQuest>(R"({"id":865})");
  expect_rejected<GuideTrackerQuest>(R"({"name":"x"})");
  expect_rejected<GuideTrackerQuest>(R"([865])");
  // An empty list of steps is valid, but both keys have to be there, as the next two cases show.
  expect_reads_as<GuideOptionalInstructions>(R"({"title":"T","steps":[]})", R"({"title":"T","steps":[]})");
  expect_rejected<GuideOptionalInstructions>(R"({"title":"T"})");
  expect_rejected<GuideOptionalInstructions>(R"({"steps":[]})");
}

TEST(GuideLocationRecord, FieldsPositionsAndNumbers) {
  expect_reads_as<GuideLocation>(R"({"zone":"Tirisfal Glades","name":"Duskbat"})", R"({"name":"Duskbat","zone":"Tirisfal Glades"})");
  expect_reads_as<GuideLocation>(R"({"name":"N","zone":"Z","purpose":null,"essential":null})", R"({"name":"N","zone":"Z"})");
  // False and an empty list are set values, so both are written back. Only absent or null fields
  // drop out of the text.
  expect_reads_as<GuideLocation>(R"({"name":"N","zone":"Z","essential":false,"coordinates":[]})",
                                 R"({"name":"N","zone":"Z","coordinates":[],"essential":false})");
  // Coordinates are floating-point, so 66 and 1 come back as 66.0 and 1.0. The list is not held to
  // a pair either: three values pass.
  expect_reads_as<GuideLocation>(R"({"name":"N","zone":"Z","coordinates":[30.8,66,1]})",
                                 R"({"name":"N","zone":"Z","coordinates":[30.8,66.0,1.0]})");
  // None of the four extra keys belongs to this record. They are dropped without an error, and x
  // and y do not turn into coordinates.
  expect_reads_as<GuideLocation>(R"({"name":"N","zone":"Z","x":1,"y":2,"kind":"npc","questId":5})", R"({"name":"N","zone":"Z"})");
  expect_reads_as<GuideLocation>(R"({"name":"N","zone":"Z","entityId":4294967295})",
                                 R"({"name":"N","zone":"Z","entityId":4294967295})");
  // Two values are enough, because the positions after name and zone are all optional.
  expect_reads_as<GuideLocation>(R"(["N","Z"])", R"({"name":"N","zone":"Z"})");
  // Nulls hold the places of skipped fields so that the later values land correctly: coordinates
  // are fifth, entityId ninth, entityType tenth and audience eleventh. The array of twelve values
  // in the list below is refused.
  expect_reads_as<GuideLocation>(R"(["N","Z","Trainer",null,[30.8,66],null,null,null,2124,"npc",{"classes":["mage"]}])",
                                 R"({"name":"N","zone":"Z","purpose":"Trainer","coordinates":[30.8,66.0],"entityId":2124,"entityType":"npc","audience":{"classes":["mage"]}})");
  // Keys match by exact case. "Name" is just an unknown key, so that case fails for want of a
  // name. A bad item spoils the whole coordinate list, and the list is not shortened to the items
  // that could be read.
  for (const char* bad : {R"({"zone":"Z"})", R"({"name":null,"zone":"Z"})", R"({"Name":"N","zone":"Z"})",
                          R"({"name":"N","zone":"Z","coordinates":[1,null]})", R"({"name":"N","zone":"Z","coordinates":[1,"2"]})",
                          R"({"name":"N","zone":"Z","coordinates":"1,2"})", R"({"name":"N","zone":"Z","entityId":4294967296})",
                          R"({"name":"N","zone":"Z","entityId":-1})", R"({"name":"N","zone":"Z","entityId":1512.0})",
                          R"(["N"])", R"(["N","Z",null,null,null,null,null,null,null,null,null,null])",
                          R"({"name":"N","zone":"Z","zone":"Z"})"}) {
    expect_rejected<GuideLocation>(bad);
  }
  // The same repeated key inside a parsed value keeps the later one.
  auto value = json::parse(R"({"name":"N","zone":"A","zone":"B"})");
  ASSERT_TRUE(value);
  auto location = json::from_value<GuideLocation>(*value);
  ASSERT_TRUE(location);
  EXPECT_EQ(location->zone, "B");
}

TEST(GuideStepRecord, DefaultsOptionalsAndPositions) {
  // Four values were given, yet seven keys are written: the two lists and noteLabel have defaults
  // that always appear. The expected text is shared by the cases that must all end in this same
  // step.
  const std::string minimal = R"({"id":"s1-0001","text":"T","section":"S","category":"accept","secondaryCategories":[],"conditions":[],"noteLabel":""})";
  expect_reads_as<GuideStep>(R"({"category":"accept","section":"S","text":"T","id":"s1-0001"})", minimal);
  expect_reads_as<GuideStep>(R"({"id":"s1-0001","text":"T","section":"S","category":"accept","chapter":null})", minimal);
  // "Id" and "text_variants" are unknown keys, and the values of unknown keys are not checked, so
  // the number in the second does no harm. The empty textVariants is a set list and stays.
  expect_reads_as<GuideStep>(R"({"id":"s1-0001","text":"T","section":"S","category":"accept","textVariants":[],"Id":"x","text_variants":[1]})",
                             R"({"id":"s1-0001","text":"T","textVariants":[],"section":"S","category":"accept","secondaryCategories":[],"conditions":[],"noteLabel":""})");
  // False is written for both flags, which keeps it apart from a flag that was never given, as in
  // the minimal step.
  expect_reads_as<GuideStep>(R"({"id":"s1-0001","text":"T","section":"S","category":"accept","essential":false,"showQuestObjectives":false})",
                             R"({"id":"s1-0001","text":"T","section":"S","category":"accept","secondaryCategories":[],"conditions":[],"noteLabel":"","showQuestObjectives":false,"essential":false})");
  // Section is the sixth position and category the ninth. With category in place all required
  // fields are present, so the array may end there.
  expect_reads_as<GuideStep>(R"(["s1-0001","T",null,null,null,"S",null,null,"accept"])", minimal);
  // Variants drop keys they do not know, just as the step itself does. A card detail in array form
  // carries its text second, hence the leading null.
  expect_reads_as<GuideStep>(R"({"id":"a","text":"T","section":"S","category":"note","textVariants":[{"text":"V","sourceKind":"user-confirmed","verifiedOn":"2025-01-02"}],"cardDetails":[[null,"Fishing Pole."]]})",
                             R"({"id":"a","text":"T","textVariants":[{"text":"V"}],"cardDetails":[{"text":"Fishing Pole."}],"section":"S","category":"note","secondaryCategories":[],"conditions":[],"noteLabel":""})");
  // The literal leaves its closing bracket off so that the loop can append to it: 9 values and 23
  // nulls make 32.
  std::string thirty_two = R"(["s1-0001","T",null,null,null,"S",null,null,"accept")";
  for (int i = 0; i < 23; ++i) thirty_two += ",null";
  thirty_two += "]";
  // These cases take the valid step and spoil one thing at a time: a missing category, a key in
  // the wrong case, null where a default exists, a repeated key, or a nested record without its
  // text. In the card detail case the lone string sits in the first position, which is not the one
  // for text. The shorter array ends one place before category.
  for (const std::string& bad :
       {std::string(R"({"id":"a","text":"T","section":"S"})"), std::string(R"({"Id":"a","text":"T","section":"S","category":"c"})"),
        std::string(R"({"id":"a","text":"T","section":"S","category":"c","noteLabel":null})"),
        std::string(R"({"id":"a","text":"T","section":"S","category":"c","conditions":null})"),
        std::string(R"({"id":"a","text":"T","section":"S","category":"c","id":"b"})"),
        std::string(R"({"id":"a","text":"T","section":"S","category":"c","textVariants":[{"audience":{}}]})"),
        std::string(R"({"id":"a","text":"T","section":"S","category":"c","cardDetails":[["Fishing Pole."]]})"),
        std::string(R"(["s1-0001","T",null,null,null,"S",null,null])"), thirty_two}) {
    expect_rejected<GuideStep>(bad);
  }
}

TEST(GuideClassPlanRecords, ListsTipsAndTypes) {
  // The list of specs may be empty but not missing or null; the next two cases pin that down.
  expect_reads_as<GuideClassPlan>(R"({"class":"monk","defaultSpec":"x","specs":[]})", R"({"class":"monk","defaultSpec":"x","specs":[]})");
  expect_rejected<GuideClassPlan>(R"({"class":"monk","defaultSpec":"x"})");
  expect_rejected<GuideClassPlan>(R"({"class":"monk","defaultSpec":"x","specs":null})");
  expect_rejected<GuideClassPlan>(R"({"Class":"monk","defaultSpec":"x","specs":[]})");
  // Seven strings fill the required positions, and the three lists after them default to empty.
  // The object below gives six of the seven and is refused.
  expect_reads_as<GuideSpecPlan>(R"(["a","b","c","d","e","f","g"])",
                                 R"({"id":"a","name":"b","shortName":"c","roleTag":"d","whyThisSpec":"e","weaponProgression":"f","rotationSummary":"g","goldRules":[],"talents":[],"training":[]})");
  expect_rejected<GuideSpecPlan>(R"({"id":"a","name":"b","shortName":"c","roleTag":"d","whyThisSpec":"e","weaponProgression":"f"})");
  // A null tip reads as absent and leaves no key, while the empty tip in the next case is kept as
  // "". Text made from this record must not treat the two as one.
  expect_reads_as<GuideLevelTraining>(R"({"level":10,"priority":"Essential","tip":null})", R"({"level":10,"priority":"Essential","train":[],"skip":[]})");
  expect_reads_as<GuideLevelTraining>(R"({"level":10,"priority":"x","tip":""})", R"({"level":10,"priority":"x","train":[],"skip":[],"tip":""})");
  // Priority is free text kept exactly as given: "Essential" above and "essential" here both pass,
  // with no change of case.
  expect_reads_as<GuideLevelTraining>(R"([10,"essential"])", R"({"level":10,"priority":"essential","train":[],"skip":[]})");
  // Repeats matter for known keys alone. "extra" appears twice and is ignored both times, while a
  // repeated "level" is refused in the list below.
  expect_reads_as<GuideLevelTraining>(R"({"level":4294967295,"priority":"p","extra":1,"extra":2})",
                                      R"({"level":4294967295,"priority":"p","train":[],"skip":[]})");
  // The arrays mark both ends of the allowed length: one value lacks the priority, and six are
  // more than the five fields level, priority, train, skip and tip.
  for (const char* bad : {R"({"level":10,"priority":"p","train":null})", R"({"level":10.0,"priority":"p"})",
                          R"({"level":-2,"priority":"p"})", R"({"level":"10","priority":"p"})",
                          R"({"level":4294967296,"priority":"p"})", R"({"level":1,"level":2,"priority":"p"})", R"([10])",
                          R"([10,"p",[],[],null,null])"}) {
    expect_rejected<GuideLevelTraining>(bad);
  }
  // Points are text such as "5/5", so the bare number 5 in the next case is not accepted.
  expect_reads_as<GuideTalentBracket>(R"({"startLevel":41,"endLevel":45,"tree":"Holy","talent":"Divine Strength","points":"5/5","note":"+10% total Strength."})",
                                      R"({"startLevel":41,"endLevel":45,"tree":"Holy","talent":"Divine Strength","points":"5/5","note":"+10% total Strength."})");
  expect_rejected<GuideTalentBracket>(R"({"startLevel":41,"endLevel":45,"tree":"Holy","talent":"D","points":5,"note":"n"})");
  // A repeated key inside a parsed value keeps the last one.
  auto value = json::parse(R"({"level":1,"level":2,"priority":"p"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json::from_value<GuideLevelTraining>(*value)->level, 2u);
}

TEST(GuideDatasetRecords, DatasetChaptersPathsAndExpansion) {
  // Paths, chapters and class guides default to empty lists, but steps must be given. An empty
  // list of steps still reads, so a caller that needs steps has to check for them itself.
  expect_reads_as<GuideDataset>(R"({"id":"d","title":"T","steps":[]})", R"({"id":"d","title":"T","paths":[],"chapters":[],"classGuides":[],"steps":[]})");
  expect_reads_as<GuideDataset>(R"({"id":"d","title":"T","sourceRevision":null,"steps":[],"startingRoutes":[{"id":"tauren"}]})",
                                R"({"id":"d","title":"T","paths":[],"chapters":[],"classGuides":[],"steps":[]})");
  // Steps take the seventh and last position. The array of six values below therefore fails,
  // although every value in it is acceptable.
  expect_reads_as<GuideDataset>(R"(["d","T",null,[],[],[],[]])", R"({"id":"d","title":"T","paths":[],"chapters":[],"classGuides":[],"steps":[]})");
  expect_rejected<GuideDataset>(R"({"id":"d","title":"T","paths":null,"steps":[]})");
  expect_rejected<GuideDataset>(R"({"id":"d","title":"T"})");
  expect_rejected<GuideDataset>(R"(["d","T",null,[],[],[]])");
  expect_reads_as<GuideChapter>(R"({"id":"c","title":"T"})", R"({"id":"c","title":"T"})");
  expect_reads_as<GuideChapter>(R"(["c","T","published"])", R"({"id":"c","title":"T","status":"published"})");
  expect_reads_as<GuidePath>(R"({"id":"p","title":"T","description":"D"})", R"({"id":"p","title":"T","description":"D"})");
  // The second position is optional and needs its null: without it, the title would move into the
  // wrong place.
  expect_reads_as<GuidePath>(R"(["p",null,"T","D"])", R"({"id":"p","title":"T","description":"D"})");
  expect_rejected<GuidePath>(R"({"id":"p","title":"T"})");
  expect_rejected<GuidePath>(R"(["p",null,"T"])");
  EXPECT_TRUE(json::from_text<BundledGuideExpansion>(R"({"chapters":[],"paths":[],"steps":[]})"));
  // The expansion requires its paths, whereas the dataset fills in an empty list when they are
  // missing.
  expect_rejected<BundledGuideExpansion>(R"({"chapters":[],"steps":[]})");
}

TEST(GuideCompanionLiveRecord, SnapshotFormsAndBounds) {
  const std::string minimal = R"({"charKey":"R - N","name":"N","realm":"R","classFile":"MAGE","level":12,"lastSeen":0,"completedQuestIds":[],"activeQuests":[]})";
  // Null optionals and the unknown mapId both vanish, which leaves the same snapshot as the array
  // in the next case.
  expect_reads_as<GuideCompanionLive>(R"({"charKey":"R - N","name":"N","realm":"R","classFile":"MAGE","level":12,"lastSeen":0,"raceKey":null,"zone":null,"x":null,"mapId":4})", minimal);
  // lastSeen is required and sits in the thirteenth position, so the nulls before it cannot be
  // left out.
  expect_reads_as<GuideCompanionLive>(R"(["R - N","N","R","MAGE",null,12,null,null,null,null,null,null,0])", minimal);
  // 18446744073709551615 is the largest unsigned 64-bit number. A double would round it, so it has
  // to stay an integer all the way through. An x of 45 is floating-point and comes back as 45.0,
  // and an active quest may use the array form too.
  expect_reads_as<GuideCompanionLive>(R"({"charKey":"k","name":"N","realm":"","classFile":"UNKNOWN","level":0,"x":45,"lastSeen":18446744073709551615,"activeQuests":[[5,true]]})",
                                      R"({"charKey":"k","name":"N","realm":"","classFile":"UNKNOWN","level":0,"x":45.0,"lastSeen":18446744073709551615,"completedQuestIds":[],"activeQuests":[{"questId":5,"complete":true}]})");
  // Of the two arrays, the first ends at twelve values, just before lastSeen, and the second has
  // seventeen. A fractional quest id or a null inside the list of active quests fails the whole
  // snapshot, not just that entry.
  for (const char* bad : {R"({"charKey":"k","name":"N","realm":"","classFile":"U","lastSeen":0})",
                          R"({"charKey":"k","name":"N","realm":"","classFile":"U","level":1})",
                          R"({"charKey":"k","name":"N","realm":"","classFile":"U","level":4294967296,"lastSeen":0})",
                          R"({"charKey":"k","name":"N","realm":"","classFile":"U","level":-1,"lastSeen":0})",
                          R"({"charKey":"k","name":"N","realm":"","classFile":"U","level":1,"lastSeen":0,"completedQuestIds":null})",
                          R"({"charKey":"k","name":"N","realm":"","classFile":"U","level":1,"lastSeen":0,"activeQuests":[{"questId":12.5,"complete":true}]})",
                          R"({"charKey":"k","name":"N","realm":"","classFile":"U","level":1,"lastSeen":0,"activeQuests":[null]})",
                          R"(["k","N","R","U",null,1,null,null,null,null,null,null])",
                          R"(["k","N","R","U",null,1,null,null,null,null,null,null,0,null,[],[],null])"}) {
    expect_rejected<GuideCompanionLive>(bad);
  }
  // JSON has no way to write infinity or NaN, so both become null. Null then reads back as absent,
  // which means a position like this does not survive a round trip: x and y were set before and
  // are empty afterwards.
  GuideCompanionLive live;
  live.x = std::numeric_limits<double>::infinity();
  live.y = std::nan("");
  const std::string text = json::to_compact(live);
  EXPECT_NE(text.find(R"("x":null,"y":null)"), std::string::npos) << text;
  auto back = json::from_text<GuideCompanionLive>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->x);
  EXPECT_FALSE(back->y);
}

TEST(GuideProgressRecords, StateCharactersAndSettings) {
  // An absent lastCharacterId is written as null, but an absent activePackId is left out. The two
  // optionals follow different rules on write.
  expect_reads_as<GuidePersistedState>(R"({"version":1,"guideId":"forever-session-1","characters":[]})",
                                       R"({"version":1,"guideId":"forever-session-1","lastCharacterId":null,"lastCharacterByClient":{},"characters":[]})");
  // The reader checks types, not meaning: version 7 and a guide id of "other" pass unchanged.
  // Deciding whether they fit is left to the caller.
  expect_reads_as<GuidePersistedState>(R"({"version":7,"guideId":"other","activePackId":"p","lastCharacterId":"c","characters":[],"x":1})",
                                       R"({"version":7,"guideId":"other","activePackId":"p","lastCharacterId":"c","lastCharacterByClient":{},"characters":[]})");
  expect_reads_as<GuidePersistedState>(R"([1,"g",null,null,{},[]])", R"({"version":1,"guideId":"g","lastCharacterId":null,"lastCharacterByClient":{},"characters":[]})");
  // Errors inside a character reach the outermost record: one character without an id, or with a
  // live snapshot that lacks required keys, gets the whole state refused. Text after the closing
  // brace is an error as well, even though the object before it is complete.
  for (const char* bad : {R"({"version":1,"guideId":"g"})", R"({"version":"1","guideId":"g","characters":[]})",
                          R"({"version":1,"guideId":"g","characters":[],"lastCharacterByClient":null})",
                          R"({"version":4294967296,"guideId":"g","characters":[]})", R"([1,"g",null,null,{}])",
                          R"([1,"g",null,null,{},[],null])", R"({"version":1,"guideId":"g","characters":[]} x)",
                          R"({"version":1,"version":1,"guideId":"g","characters":[]})",
                          R"({"version":1,"guideId":"g","characters":[{"name":"n"}]})",
                          R"({"version":1,"guideId":"g","characters":[{"id":"a","name":"n","updatedAt":"5"}]})",
                          R"({"version":1,"guideId":"g","characters":[{"id":"a","name":"n","live":{"charKey":"k"}}]})"}) {
    expect_rejected<GuidePersistedState>(bad);
  }
  // Settings are written as null when absent, and the maps, lists and updatedAt are written with
  // their defaults, so just an id and a name have to be given.
  expect_reads_as<GuideCharacterRecord>(R"({"id":"a","name":"N"})",
                                        R"({"id":"a","name":"N","settings":null,"progress":{},"stepNotes":{},"history":[],"redoHistory":[],"updatedAt":0})");
  // Progress is a map with free keys, not a record with known ones. A step that appears twice is
  // therefore no error, and the later status, "skipped", replaces "done".
  expect_reads_as<GuideCharacterRecord>(R"({"id":"a","name":"N","progress":{"s":"done","s":"skipped"},"settings":null,"updatedAt":18446744073709551615})",
                                        R"({"id":"a","name":"N","settings":null,"progress":{"s":"skipped"},"stepNotes":{},"history":[],"redoHistory":[],"updatedAt":18446744073709551615})");
  expect_reads_as<GuideCharacterRecord>(R"(["a","N"])",
                                        R"({"id":"a","name":"N","settings":null,"progress":{},"stepNotes":{},"history":[],"redoHistory":[],"updatedAt":0})");
  expect_rejected<GuideCharacterRecord>(R"({"id":"a","name":"N","progress":null})");
  // Map values must be strings, and the history refuses a null entry, so one wrong item is enough
  // to lose the character.
  expect_rejected<GuideCharacterRecord>(R"({"id":"a","name":"N","progress":{"s":1}})");
  expect_rejected<GuideCharacterRecord>(R"({"id":"a","name":"N","history":[null]})");
  // An empty spec is left out on write. Race, class and start are written even when empty, as the
  // next case shows.
  expect_reads_as<GuideRouteSettings>(R"({"race":"orc","class":"warrior","start":"durotar","spec":""})", R"({"race":"orc","class":"warrior","start":"durotar"})");
  expect_reads_as<GuideRouteSettings>(R"({})", R"({"race":"","class":"","start":""})");
  expect_reads_as<GuideRouteSettings>(R"(["tauren","druid"])", R"({"race":"tauren","class":"druid","start":""})");
  // The combination of race, class and start is not judged here; the reader passes on whatever
  // strings it gets.
  expect_reads_as<GuideRouteSettings>(R"({"race":"undead","class":"paladin","start":"tauren","spec":"prot"})",
                                      R"({"race":"undead","class":"paladin","start":"tauren","spec":"prot"})");
  // A record has to be an object or an array, so a bare number fails although every field has a
  // default.
  expect_rejected<GuideRouteSettings>("5");
  expect_rejected<GuideRouteSettings>(R"({"race":null})");
  expect_rejected<GuideRouteSettings>(R"(["a","b","c","d","e"])");
}

TEST(GuideProgressRecords, ResponseWritesNullsAndLeavesOutTheNote) {
  // Two fields are set and the others keep their defaults. The null lastCharacterId is written,
  // while the unset syncNote leaves no key until it gets a text below.
  GuideStateResponse response;
  response.guide_source = "bundled";
  response.active_pack_id = "builtin-forever-1-60";
  EXPECT_EQ(json::to_compact(response),
            R"({"companionInstalled":false,"companionGuideReady":false,"guideSource":"bundled","guideRevision":"","activePackId":"builtin-forever-1-60","activePackName":"","lastCharacterId":null,"characters":[]})");
  response.sync_note = "Synced 2 steps";
  EXPECT_NE(json::to_compact(response).find(R"("syncNote":"Synced 2 steps")"), std::string::npos);
}

TEST(GuideProgressRecords, PrettyTextRoundTripsAndWritesFractions) {
  GuidePersistedState state;
  GuideCharacterRecord character;
  character.id = "thrall";
  character.name = "Thrall";
  character.settings = GuideRouteSettings{"orc", "shaman", "durotar", ""};
  character.progress = {{"s1-0001", "done"}};
  // The first history entry is an empty map. It has to come back as an entry of its own, since
  // dropping it would shorten the history from two entries to one.
  character.history = {{}, {{"s1-0001", "skipped"}}};
  GuideCompanionLive live;
  live.char_key = "Realm - Thrall";
  // A whole number is stored on purpose: the text must show 65.0 so that the value still looks
  // like a fraction.
  live.x = 65;
  character.live = live;
  state.characters.push_back(character);
  const std::string pretty = json::to_pretty(state);
  EXPECT_NE(pretty.find("\"x\": 65.0"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\"lastCharacterByClient\": {}"), std::string::npos) << pretty;
  // This pins the indent of two spaces per level and the id as a character's first key. An empty
  // map, checked just above, stays on one line.
  EXPECT_NE(pretty.find("\n  \"characters\": [\n    {\n      \"id\": \"thrall\""), std::string::npos) << pretty;
  auto back = json::from_text<GuidePersistedState>(pretty);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, state);
  // The same state also goes through a parsed value without becoming text, which covers the second
  // writer and reader.
  EXPECT_EQ(json::from_value<GuidePersistedState>(json::to_value(state)).value(), state);
}

TEST(GuideStepRecord, EveryKeyComesBackInDeclaredOrder) {
  // A step with every key, given in reverse order with a key the record does not know: the
  // pretty text is the golden file, and both forms read back the same step.
  const auto dir = testing::fs::path(CORVANTHE_TEST_DATA) / "guide";
  auto step = json::from_text<GuideStep>(testing::read_text(dir / "full_step.json"));
  ASSERT_TRUE(step) << step.error();
  const std::string pretty = json::to_pretty(*step);
  // The golden file ends with a line break that to_pretty does not add, so one is appended before
  // comparing.
  EXPECT_EQ(pretty + "\n", testing::read_text(dir / "full_step.golden.json"));
  // Three ways back are compared with the step as first read: pretty text, compact text and a
  // parsed value. A key missing from one writer or reader shows up in its own line.
  EXPECT_EQ(json::from_text<GuideStep>(pretty).value(), *step);
  EXPECT_EQ(json::from_text<GuideStep>(json::to_compact(*step)).value(), *step);
  EXPECT_EQ(json::from_value<GuideStep>(json::to_value(*step)).value(), *step);
}

}  // namespace
}  // namespace corvanthe
