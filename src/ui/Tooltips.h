/*
 * Each function returns one of the editor's Japanese tooltip texts, built with
 * juce::String::fromUTF8 from a u8 literal so that the text is read as UTF-8 rather than through
 * the plain char constructor. The functions hold no state and can be called from anywhere.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace kaveta::Tooltips
{
// The editor's tooltips are Japanese; the literals are UTF-8.
inline juce::String shapeBox() { return juce::String::fromUTF8 (u8"潰すときの角の丸さ。Hard＝角のまま（倍音が多い）／Soft＝少し丸める／Round＝手前から丸める"); }
inline juce::String qualityBox() { return juce::String::fromUTF8 (u8"潰す計算を何倍の細かさで行うか。2x にすると折り返し（ざらつき）が減ります"); }
inline juce::String autoGainButton() { return juce::String::fromUTF8 (u8"潰して大きくなったぶんを自動で戻します（下げる方向だけ）。切ると「潰した＝良くなった」と耳が錯覚します"); }
// aButton and bButton differ only in the letter at the start, so an edit to one usually belongs in
// the other.
inline juce::String aButton() { return juce::String::fromUTF8 (u8"A の設定に切り替える（2つの設定を聴き比べる）"); }
inline juce::String bButton() { return juce::String::fromUTF8 (u8"B の設定に切り替える（2つの設定を聴き比べる）"); }
inline juce::String copyButton() { return juce::String::fromUTF8 (u8"いまの設定を反対側へ写す（反対側は上書きされます。UNDO で戻せます）"); }
inline juce::String brandButton() { return juce::String::fromUTF8 (u8"Tarvo のほかのプラグインを見る（ブラウザで開きます）"); }
} // namespace kaveta::Tooltips
