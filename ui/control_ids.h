#pragma once
// Window classes and control identifiers of the three screens. The end-to-end driver finds the
// windows and controls by these, so they are fixed.

namespace mendlet::ui {

inline constexpr const char* kForm3Class = "TForm3";  // notice screen, the main window
inline constexpr const char* kForm1Class = "TForm1";  // summary screen
inline constexpr const char* kForm2Class = "TForm2";  // progress screen

// Form3
inline constexpr int kForm3Memo1 = 101;
inline constexpr int kForm3Ok = 102;
inline constexpr int kForm3Cancel = 103;
inline constexpr int kForm3Image1 = 104;

// Form1
inline constexpr int kForm1Image1 = 201;
inline constexpr int kForm1DataFile = 202;
inline constexpr int kForm1Ok = 203;
inline constexpr int kForm1Cancel = 204;
inline constexpr int kForm1Memo1 = 205;
inline constexpr int kForm1Status = 206;

// Form2
inline constexpr int kForm2File = 301;
inline constexpr int kForm2ProgressBar1 = 302;
inline constexpr int kForm2Elapsed = 303;
inline constexpr int kForm2Remaining = 304;
inline constexpr int kForm2Ok = 305;

}  // namespace mendlet::ui
