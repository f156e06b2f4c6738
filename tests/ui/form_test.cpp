// Forms driven by key scripts on the headless screen: editing text, number and choice fields,
// the links, leaving with and without changes, validation; and how values are shown.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "box_fixture.h"
#include "locale/characters.h"
#include "locale/country.h"
#include "ui/form.h"
#include "ui/list.h"

namespace {

// Each case builds a form between frm_begin and frm_end, and the fields write straight into the
// test's own variables. Those variables must therefore live until the form has ended.
class FormTest : public BoxTest {
  protected:
    // The form and the list are cleared before the base class resets the screen and the library
    // beneath them.
    void TearDown() override {
        frm_end();
        lst_reset();
        BoxTest::TearDown();
    }
    // Runs the form built so far in a portal at (3, 5), 12 x 60.
    int run(bool confirm_changed = false, bool always_confirm = false) {
        // The answer is 1 when changes are kept or the user says Yes, and 0 when nothing changed
        // or the user says No. The 10 x 58 cells are what a frame leaves of 12 x 60.
        return frm_run(-1, 3, 5, 12, 60, 10, 58, confirm_changed, always_confirm, -1, 0);
    }
    // Room for the 40 characters that the path field allows, and the final NUL.
    char path_[41] = "C:\\NET";
};

// Two ranges followed by four single characters. The list has no small letters, so these are taken
// as capitals, and its "_" is what a typed space turns into.
constexpr const char* k_path_chars = "A..Z0..9:\\._";

TEST_F(FormTest, EditingAPathField) {
    // The third case goes step by step: Del at the start leaves ":\NET", Right arrow passes the
    // colon, Backspace removes it, and "Q" gives "Q\NET". In the case with seven Backspaces the
    // text has six characters, so the last one finds nothing to delete.
    struct Case {
        const char* keys;
        const char* result;
    } cases[] = {
        // Enter keeps the text with the cursor at its end; lower case goes in upper-cased.
        {"Enter\n\"\\bin\"\nEnter\n", "C:\\NET\\BIN"},
        // A typed character replaces the text; "*" is not allowed, a space becomes "_".
        {"\"d:*\"\n\" x\"\nEnter\n", "D:_X"},
        {"Enter\nHome\nDel\nRight arrow\nBackspace\n\"Q\"\nEnter\n", "Q\\NET"},
        {"Del\n\"A:\"\nEnter\n", "A:"},
        // The interrupt key (Ctrl C) and other control characters change nothing.
        {"Ctrl C\nCtrl H\n", "C:\\NET"},
        {"Enter\nBackspace\nBackspace\nBackspace\nBackspace\nBackspace\nBackspace\nBackspace\n"
         "\"E:\"\nEnter\n",
         "E:"},
        // F7 asks, Yes (the default) restores the text the field had.
        {"Enter\n\"XYZ\"\nF7\nEnter\nEnter\n", "C:\\NET"},
        // Esc with a change asks as F7 does; No keeps the change.
        {"Enter\n\"X\"\nEsc\nDown arrow\nEnter\nEnter\n", "C:\\NETX"},
    };
    for (const Case& c : cases) {
        // The added "Esc" leaves the form once the field has been edited.
        start_screen(std::string(c.keys) + "Esc\n");
        std::strcpy(path_, "C:\\NET");
        frm_begin();
        fld_text_limited(1, 10, 20, 0, path_, 40, k_path_chars);
        // The form compares with the starting text, so a case that ends with the old path must
        // answer 0 even if the field was edited on the way.
        EXPECT_EQ(run(), std::strcmp(c.result, "C:\\NET") != 0 ? 1 : 0) << c.keys;
        EXPECT_STREQ(path_, c.result) << c.keys;
        frm_end();
    }
}

TEST_F(FormTest, WordsAndTheMaximumLength) {
    // In the first case the cursor goes from the end to "THREE" and then to "TWO". In the third,
    // the second jump finds no further word and stops at the end of the text. In the last, one
    // place is free up to the maximum of 5, so "X" goes in while "Y" and "Z" are dropped.
    struct Case {
        const char* start;
        int max;
        const char* keys;
        const char* result;
    } cases[] = {
        {"ONE TWO THREE", 30, "Enter\nCtrl Left arrow\nCtrl Left arrow\n\"X\"\nEnter\n",
         "ONE XTWO THREE"},
        {"ONE TWO THREE", 30, "Enter\nHome\nCtrl Right arrow\n\"X\"\nEnter\n", "ONE XTWO THREE"},
        {"ONE TWO", 30, "Enter\nHome\nCtrl Right arrow\nCtrl Right arrow\n\"X\"\nEnter\n",
         "ONE TWOX"},
        {"ABCD", 5, "Enter\n\"XYZ\"\nEnter\n", "ABCDX"},
    };
    for (const Case& c : cases) {
        start_screen(std::string(c.keys) + "Esc\n");
        char text[41];
        std::strcpy(text, c.start);
        frm_begin();
        // A null list lets every character in, and the text may be longer than the 20 columns of
        // the field.
        fld_text_limited(1, 10, 20, 0, text, c.max, nullptr);
        run();
        EXPECT_STREQ(text, c.result) << c.keys;
        frm_end();
    }
}

TEST_F(FormTest, ListsOfAllowedCharacters) {
    // ".." between two characters is a range, and with nothing after it the range runs up to 0xFF.
    // A leading "~~" turns the list round, an empty or null list allows everything, and ".." on
    // its own stands for the dot itself.
    struct Case {
        const char* allowed_list;
        const char* character;
        bool allowed;
    } cases[] = {
        {"abc", "b", true},    {"abc", "d", false},  {"a..f", "c", true},   {"a..f", "g", false},
        {"0..9x", "x", true},  {"m..", "z", true},   {"m..", "\xFF", true}, {"m..", "l", false},
        {"~~abc", "b", false}, {"~~abc", "z", true}, {"", "?", true},       {nullptr, "?", true},
        {"..", ".", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fld_char_allowed(c.allowed_list, c.character, 1), c.allowed)
            << (c.allowed_list ? c.allowed_list : "null") << " " << c.character;
    // The accepting call may change the character in place, so it gets a writable buffer: "q" is
    // not in the list, but its capital is.
    char lower[2] = "q";
    EXPECT_TRUE(fld_char_accepted("A..Z", lower, 1));
    EXPECT_STREQ(lower, "Q");
    char space[2] = " ";
    EXPECT_TRUE(fld_char_accepted("A..Z_", space, 1));
    EXPECT_STREQ(space, "_");
    EXPECT_FALSE(fld_char_accepted("A..Z", space, 1));
}

TEST_F(FormTest, NumberFields) {
    // A refused value stays in the field. With "20" the first Enter brings up the message, the
    // second closes it, Backspace leaves "2" and the last Enter accepts that. After "-6" Backspace
    // leaves the sign, so "4" makes -4.
    struct Case {
        int minimum, maximum;
        const char* keys;
        int result;
    } cases[] = {
        {0, 15, "\"12\"\nEnter\n", 12},
        // Out of range: the message waits for a key, the user stays in the field.
        {0, 15, "\"20\"\nEnter\nEnter\nBackspace\nEnter\n", 2},
        {-5, 5, "\"-3\"\nEnter\n", -3},
        // No sign where the range has no negative numbers; a sign only first.
        {0, 15, "\"-7\"\nEnter\n", 7},
        {-50, 50, "\"4-\"\nEnter\n", 4},
        {0, 15, "Enter\nBackspace\nEnter\nEnter\n\"9\"\nEnter\n", 9},
        // Both ends of the range are taken (the serial port's interrupt runs 0 to 15), one
        // beyond either is refused.
        {0, 15, "\"0\"\nEnter\n", 0},
        {0, 15, "\"15\"\nEnter\n", 15},
        {0, 15, "\"16\"\nEnter\nEnter\nBackspace\nEnter\n", 1},
        {-5, 5, "\"-5\"\nEnter\n", -5},
        {-5, 5, "\"-6\"\nEnter\nEnter\nBackspace\n\"4\"\nEnter\n", -4},
    };
    for (const Case& c : cases) {
        start_screen(std::string(c.keys) + "Esc\n");
        // The start value 5 lies in every range used here and is no case's result, so an entry
        // that was not stored would show.
        int16_t value = 5;
        frm_begin();
        fld_number(1, 10, 0, &value, c.minimum, c.maximum);
        run();
        EXPECT_EQ(value, c.result) << c.keys;
        frm_end();
    }
}

TEST_F(FormTest, ChoiceFieldsPopUpTheirList) {
    // The list opens on the current choice, so one Down arrow reaches the second. Esc closes the
    // list without changing the value, and F3 opens it just as Enter does.
    struct Case {
        const char* keys;
        int result;
    } cases[] = {
        {"Enter\nDown arrow\nEnter\n", 2},
        {"Enter\nEsc\n", 1},
        {"\"3\"\nEnter\n", 3},  // type-ahead in the pop-up list
        {"F3\nCtrl PgDn\nEnter\n", 3},
    };
    for (const Case& c : cases) {
        start_screen(std::string(c.keys) + "Esc\n");
        int16_t value = 1;
        int16_t values[3] = {1, 2, 3};
        msg_set_variable(-2, "1 Com one");
        msg_set_variable(-3, "2 Com two");
        msg_set_variable(-4, "3 Com three");
        frm_begin();
        ChoiceList* choices = choice_new(-1, 0, 0, 0, 0, 0, &value);
        // The texts are the variable messages -2, -3 and -4, each paired with the value that is
        // stored when its line is chosen.
        for (int i = 0; i < 3; ++i) choice_add(choices, -2 - i, &values[i]);
        Field* f = fld_choice(1, 10, 0, choices);
        EXPECT_EQ(f->width, 9);
        EXPECT_EQ(run(), c.result != 1 ? 1 : 0) << c.keys;
        EXPECT_EQ(value, c.result) << c.keys;
        frm_end();
    }
}

TEST_F(FormTest, LinksWrapAround) {
    // The script moves the cursor, and the "X" added after it lands in whichever field is then
    // current. Backspace on a field that is not being edited goes to the one before, so from the
    // first it wraps round to the third.
    struct Case {
        const char* keys;
        const char* changed;  // which of the three fields got the "X"
    } cases[] = {
        {"Up arrow\n", "3"},
        {"Down arrow\nDown arrow\nDown arrow\n", "1"},
        {"Down arrow\n", "2"},
        {"PgDn\n", "3"},
        {"PgDn\nPgUp\n", "1"},
        // Enter starts the editor, the next Enter ends it and goes on.
        {"Enter\nEnter\nEnter\nEnter\n", "3"},
        {"Backspace\n", "3"},
    };
    for (const Case& c : cases) {
        start_screen(std::string(c.keys) + "\"X\"\nEnter\nEsc\n");
        char a[8] = "", b[8] = "", d[8] = "";
        frm_begin();
        fld_label(0, 1, "Three fields");
        fld_text(1, 10, 5, 0, a, nullptr);
        fld_label(2, 1, "between");
        fld_text(3, 10, 5, 0, b, nullptr);
        fld_text(4, 10, 5, 0, d, nullptr);
        run();
        // Lists every field that is not empty, so the comparison also fails if a second field was
        // changed.
        std::string which = std::string(a[0] ? "1" : "") + (b[0] ? "2" : "") + (d[0] ? "3" : "");
        EXPECT_EQ(which, c.changed) << c.keys;
        frm_end();
    }
}

TEST_F(FormTest, LeavingWithEsc) {
    // Edits go into the caller's text at once, and answering No does not take them back: the
    // result is 0 while the text stays "B". A caller has to act on the answer, not on the text. In
    // the fourth case the second Esc closes the question and the third asks it again.
    struct Case {
        const char* keys;
        bool confirm_changed, always_confirm;
        int answer;
        const char* text;
    } cases[] = {
        {"Esc\n", true, false, 0, "A"},                                   // no change: no question
        {"\"B\"\nEnter\nEsc\nEnter\n", true, false, 1, "B"},              // Yes
        {"\"B\"\nEnter\nEsc\nDown arrow\nEnter\n", true, false, 0, "B"},  // No
        {"\"B\"\nEnter\nEsc\nEsc\nEsc\nEnter\n", true, false, 1, "B"},    // Esc goes back
        {"Esc\nEnter\n", false, true, 1, "A"},
        {"\"B\"\nEnter\nEsc\n", false, false, 1, "B"},
    };
    for (const Case& c : cases) {
        start_screen(c.keys);
        char text[8] = "A";
        frm_begin();
        fld_text(1, 10, 5, 0, text, nullptr);
        EXPECT_EQ(run(c.confirm_changed, c.always_confirm), c.answer) << c.keys;
        EXPECT_STREQ(text, c.text) << c.keys;
        frm_end();
    }
}

TEST_F(FormTest, FunctionKeysEndTheFormWhenTheKeyFlagsGiveThem) {
    // In the second case the last key is 33 for F10, which shows that F4 was passed over and the
    // form went on reading. The answer still tells whether something changed: 0 for the untouched
    // field, 1 after the "X".
    struct Case {
        const char* keys;
        int flags;
        int last_key;
        int answer;
    } cases[] = {
        {"F2\n", LST_END_F2, 25, 0},
        {"F4\nF10\n", LST_END_F2, 33, 0},  // F4 without its flag does nothing
        {"\"X\"\nEnter\nF8\n", LST_END_F8, 31, 1},
    };
    for (const Case& c : cases) {
        start_screen(c.keys);
        char text[8] = "";
        frm_begin();
        fld_text(1, 10, 5, 0, text, nullptr);
        EXPECT_EQ(frm_run(-1, 3, 5, 12, 60, 10, 58, false, false, -1, c.flags), c.answer) << c.keys;
        EXPECT_EQ(frm_last_key(), c.last_key) << c.keys;
        frm_end();
    }
}

// Sees a key before the form acts on it and returns the key to use instead, or -1 to swallow it.
// The pointer is the test's own counter.
int swap_to_f10(int key, Field*, void* calls) {
    ++*static_cast<int*>(calls);
    return key == 28 ? 33 : -1;  // Shift F5 becomes F10, anything else is taken
}

TEST_F(FormTest, TheKeyCallbackMayReplaceTheKey) {
    start_screen("Shift F3\nF2\nShift F5\n");
    char text[8] = "";
    int calls = 0;
    frm_begin();
    fld_text(1, 10, 5, 0, text, nullptr);
    // F2 would end the form because its flag is set, but the callback swallows it. The form ends
    // on the third key, and the last key is the replacement, 33, not the 28 that was typed.
    frm_run(-1, 3, 5, 12, 60, 10, 58, false, false, -1, LST_END_F2, &swap_to_f10, &calls);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(frm_last_key(), 33);
}

// Zero refuses the field and anything else accepts it; the data is the field's own text.
int not_empty(Field*, const void* data, FormRun*, int) {
    return static_cast<const char*>(data)[0] != 0;
}

TEST_F(FormTest, ARefusingFieldIsEditedAgainBeforeTheFormIsAccepted) {
    // Esc, Yes: the empty second field refuses, its editor starts (F3 pushed back); the check
    // refuses leaving it empty too, so Enter stays until a text is typed.
    start_screen("\"Q\"\nEnter\nEsc\nEnter\nEnter\n\"Z\"\nEnter\nEsc\nEnter\n");
    char a[8] = "", b[8] = "";
    frm_begin();
    fld_text(1, 10, 5, 0, a, nullptr);
    // The check is hung on the field after it is made, so it has to be in place before the form
    // runs.
    Field* second = fld_text(2, 10, 5, FLD_VALIDATE, b, nullptr);
    second->check = &not_empty;
    EXPECT_EQ(run(true), 1);
    EXPECT_STREQ(a, "Q");
    EXPECT_STREQ(b, "Z");
}

TEST_F(FormTest, ShowingValues) {
    char long_path[] = "C:\\NET\\CLIENT\\X";  // 15 characters
    char short_text[] = "AB";
    int16_t five = 5;
    frm_begin();
    // The path has 15 characters for 10 columns: the first seven stay and three dots fill the
    // rest.
    Field* path = fld_text(0, 0, 10, 0, long_path, nullptr);
    Field* right = fld_text(1, 0, 6, FLD_ALIGN_RIGHT, short_text, nullptr);
    Field* centre = fld_text(2, 0, 6, FLD_ALIGN_CENTRE, short_text, nullptr);
    // The width of a number field comes from the longer end of its range: "15" needs two columns,
    // "-100" in the next field four. Numbers stand at the right unless the left flag is given.
    Field* number = fld_number(3, 0, 0, &five, 0, 15);
    Field* left_number = fld_number(4, 0, FLD_ALIGN_LEFT, &five, -100, 15);
    EXPECT_EQ(fld_shown_text(path), "C:\\NET\\...");
    EXPECT_EQ(fld_shown_text(right), "    AB");
    EXPECT_EQ(fld_shown_text(centre), "  AB");
    EXPECT_EQ(number->width, 2);
    EXPECT_EQ(fld_shown_text(number), " 5");
    EXPECT_EQ(left_number->width, 4);
    EXPECT_EQ(fld_shown_text(left_number), "5   ");
    int16_t value = 0;
    Field* yes_no = fld_yes_no(5, 0, 0, &value, msg_library(14), msg_library(9));
    EXPECT_EQ(yes_no->width, 3);
    EXPECT_EQ(fld_shown_text(yes_no), "No");
    // A value that belongs to neither text shows as blank. The field reads the variable again each
    // time, so it need not be made anew.
    value = 7;
    EXPECT_EQ(fld_shown_text(yes_no), "");
}

TEST_F(FormTest, TheFormIsDrawnAndTheScreenComesBack) {
    start_screen("F10\nEsc\n");
    capture_on_f10();
    std::string before = screen_rect(0, 0, 25, 80);
    frm_begin();
    fld_label(1, 1, "Target:");
    fld_text(1, 10, 20, 0, path_, nullptr);
    run();
    ASSERT_EQ(waiting_screens().size(), 1u);
    // The inside of the portal starts at row 4, column 6, so the label at (1, 1) appears at row 5,
    // column 7, and the field at column 10 appears at column 16.
    std::string shown = screen_rect(waiting_screens()[0], 4, 7, 2, 40);
    EXPECT_EQ(shown, "\nTarget:  C:\\NET\n");
    EXPECT_EQ(screen_rect(0, 0, 25, 80), before);
}

}  // namespace

namespace {

// Double-byte characters (country 81): never split, typed whole, compared exactly.
class DoubleByteFormTest : public FormTest {
  protected:
    // The machine exists only after the base SetUp. Its country has to be set before the locale is
    // loaded, and the last check makes sure that 0x82 now begins a two-byte character.
    void SetUp() override {
        FormTest::SetUp();
        machine_->load("[machine]\ncountry = 81\n");
        ASSERT_NE(locale_load(LOCALE_ALL, ""), nullptr);
        ASSERT_EQ(char_size(0x82), 2);
    }
    // The base TearDown does not reset the locale, so without this later tests would still run
    // with double-byte characters.
    void TearDown() override {
        FormTest::TearDown();
        locale_reset();
    }
};

TEST_F(DoubleByteFormTest, TheEditorKeepsDoubleByteCharactersWhole) {
    // "raw 82 A2" types both bytes as one key. A list such as "A..Z" refuses double-byte
    // characters, "^^" in front lets them in, and naming one in the list allows that one but not
    // its neighbour 82 A3. In the last case one byte is free, so the pair is refused whole and "C"
    // still fits.
    struct Case {
        const char* start;
        int max;
        const char* allowed;
        const char* keys;
        const char* result;
    } cases[] = {
        {"\x82\xa0\x82\xa1", 10, nullptr, "Enter\nBackspace\nEnter\n", "\x82\xa0"},
        {"\x82\xa0\x82\xa1", 10, nullptr, "Enter\nHome\nRight arrow\nDel\nEnter\n", "\x82\xa0"},
        {"A", 10, "^^A..Z", "Enter\nraw 82 A2\nEnter\n", "A\x82\xa2"},
        {"A", 10, "A..Z", "Enter\nraw 82 A2\n\"B\"\nEnter\n", "AB"},
        {"A", 10, "A..Z\x82\xa2", "Enter\nraw 82 A2\nraw 82 A3\nEnter\n", "A\x82\xa2"},
        {"A", 10, "^^~~A", "Enter\nraw 82 A2\n\"A\"\n\"B\"\nEnter\n",
         "A\x82\xa2"
         "B"},
        // Two bytes do not fit where one is left.
        {"AB", 3, nullptr, "Enter\nraw 82 A2\n\"C\"\nEnter\n", "ABC"},
    };
    for (const Case& c : cases) {
        start_screen(std::string(c.keys) + "Esc\n");
        char text[16];
        std::strcpy(text, c.start);
        frm_begin();
        fld_text_limited(1, 10, 8, 0, text, c.max, c.allowed);
        run();
        EXPECT_STREQ(text, c.result) << c.keys;
        frm_end();
    }
}

TEST_F(DoubleByteFormTest, TypeAheadComparesADoubleByteCharacterExactly) {
    start_screen("raw 82 A1\nEnter\n");
    int p = ptl_create(2, 2, 7, 22, 5, 20, true, nullptr, UI_ATTR_NORMAL, PTL_FRAME_SINGLE,
                       UI_ATTR_NORMAL, false, false);
    ptl_select(p);
    // The three items share their first byte, so a comparison by that byte alone would stop at the
    // first one. The typed 82 A1 has to match both bytes and reach the second.
    for (const char* t : {"\x82\xa0one", "\x82\xa1two", "\x82\xa2three"}) lst_add(t, nullptr);
    ListItem* current = nullptr;
    int bar = 0, offset = 0;
    lst_select(0x11, &offset, &current, nullptr, &bar);
    EXPECT_EQ(current->text, "\x82\xa1two");
}

}  // namespace
