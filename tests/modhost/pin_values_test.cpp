// Values as users write them: volts with or without the unit, choices by
// label or by value, and pins by name or by index where names repeat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modhost_error.h"
#include "pin_values.h"

namespace {

using modhost::parsePinValue;
using modhost::PinValue;

// Builds a bare pin description of the given type and name; a null list leaves enumList without a
// value, while a non-null one becomes the pin's choice list.
host::PinDescription pin(PinDataType type, const char* name = "P", const char* list = nullptr) {
    host::PinDescription description;
    description.name = name;
    description.dataType = type;
    if (list != nullptr) description.enumList.emplace(list);
    return description;
}

// The labels here are all numbers, and none of them is also a value: 4, 6, 8 … 128 are labels, and
// 3, 5, 7 … 127 are values. A numeric text therefore resolves either by label ("128" gives 127) or
// by value ("127" gives 127), never both ways.
constexpr const char* kBands = "4=3,6=5,8=7,12=11,16=15,24=23,32=31,64=63,128=127";
// Labels with spaces and digits check that whole labels are matched, case aside ("zentor 17" gives
// 33), and that surrounding double quotes are stripped.
constexpr const char* kModes = "Mode A=0,Mode B=1,Zentor 3=19,Zentor 17=33";

// Volts divide by ten into the sample value, so "5" gives 0.5 and "-1 V" gives -0.1. The unit is
// optional in either case, blanks and one pair of double quotes around the text are ignored, and
// exponent notation is read.
TEST(PinValues, AudioPinsTakeVolts) {
    struct Case { const char* text; float sample; };
    for (const Case c : {Case{"5", 0.5f}, Case{"2.5V", 0.25f}, Case{"-1 V", -0.1f}, Case{" 10 v ", 1.0f},
                         Case{"\"3.5 V\"", 0.35f}, Case{"0", 0.0f}, Case{"1e1", 1.0f}})
        EXPECT_EQ(parsePinValue(pin(PinDataType::audio), c.text, "p").number, c.sample) << c.text;
    // Refused inputs: empty text, a unit with no number, words, non-finite numbers, hex, any unit
    // other than volts, and a comma as the decimal mark.
    for (const char* bad : {"", "V", "five", "nan", "inf", "0x10", "5 mV", "1,5"})
        EXPECT_THROW(parsePinValue(pin(PinDataType::audio), bad, "p"), modhost::ModhostError) << bad;
}

TEST(PinValues, ChoicesByLabelFirstThenByValue) {
    struct Case { const char* list; const char* text; int32_t value; };
    for (const Case c : {Case{kBands, "128", 127}, Case{kBands, "127", 127}, Case{kBands, "4", 3},
                         Case{kBands, "3", 3}, Case{kModes, "Zentor 3", 19}, Case{kModes, "\"Zentor 3\"", 19},
                         Case{kModes, "zentor 17", 33}, Case{kModes, "1", 1}, Case{"On=1,Off=0", "Off", 0}})
        EXPECT_EQ(parsePinValue(pin(PinDataType::enumValue, "P", c.list), c.text, "p").integer, c.value) << c.text;
    // "2" is neither a label nor a value in kBands, and neither is "-1".
    for (const char* bad : {"Zentor 99", "", "2", "-1"})
        EXPECT_THROW(parsePinValue(pin(PinDataType::enumValue, "P", kBands), bad, "p"), modhost::ModhostError) << bad;
}

// The default text goes through the pin's own reading: "5" on an audio pin is 0.5 and is described
// back as "5 V". The enum default "7" is the value 7, described as its label followed by the
// value.
TEST(PinValues, DefaultsReadInThePinsUnits) {
    host::PinDescription pitch = pin(PinDataType::audio);
    pitch.defaultText.emplace("5");
    EXPECT_EQ(modhost::defaultPinValue(pitch).number, 0.5f);
    EXPECT_EQ(modhost::describeDefault(pitch), "5 V");
    host::PinDescription bands = pin(PinDataType::enumValue, "Bands", kBands);
    bands.defaultText.emplace("7");
    EXPECT_EQ(modhost::defaultPinValue(bands).integer, 7);
    EXPECT_EQ(modhost::describeDefault(bands), "8 (7)");
    EXPECT_EQ(modhost::defaultPinValue(pin(PinDataType::audio)).number, 0.0f) << "no default reads as zero";
}

// Enum and bool integers pass through unchanged, and a float travels as its IEEE-754 bit pattern
// (1.0f is 0x3F800000). An audio pin carries 0.
TEST(PinValues, OlderGenerationCarriesValuesInValue2) {
    EXPECT_EQ((PinValue{PinDataType::enumValue, 0.0f, 19}).eventValue2(), 19);
    EXPECT_EQ((PinValue{PinDataType::boolValue, 0.0f, 1}).eventValue2(), 1);
    EXPECT_EQ((PinValue{PinDataType::floatValue, 1.0f, 0}).eventValue2(), 0x3F800000);
    EXPECT_EQ((PinValue{PinDataType::audio, 0.5f, 0}).eventValue2(), 0);
}

TEST(PinValues, PinsByNameOrByIndexWhereNamesRepeat) {
    std::vector<host::PinDescription> pins = {pin(PinDataType::audio, "Input"), pin(PinDataType::audio, "Input"),
                                              pin(PinDataType::audio, "Output"), pin(PinDataType::enumValue, "Peak RMS")};
    // Indices match positions here, so an index text also names the vector slot the result refers
    // to.
    for (size_t i = 0; i < pins.size(); ++i) pins[i].index = int32_t(i);
    EXPECT_EQ(modhost::findPin(pins, "Output", "logic"), 2);
    EXPECT_EQ(modhost::findPin(pins, "peak rms", "logic"), 3);
    EXPECT_EQ(modhost::findPin(pins, "1", "logic"), 1);
    try {
        modhost::findPin(pins, "Input", "logic");
        FAIL() << "an ambiguous name was accepted";
    } catch (const modhost::ModhostError& error) {
        EXPECT_STREQ(error.what(), "logic has several pins named 'Input': give its index (0 or 1)");
    }
    EXPECT_THROW(modhost::findPin(pins, "4", "logic"), modhost::ModhostError);
    EXPECT_THROW(modhost::findPin(pins, "Gate", "logic"), modhost::ModhostError);
    EXPECT_THROW(modhost::findPin({}, "0", "empty"), modhost::ModhostError);
}

}  // namespace
