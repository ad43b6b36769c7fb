/*
 * Supplies the help text of each control as one string in two languages, looked up by a key. The
 * texts live in a constant array of key, English and Japanese literals. The create method turns
 * that array into a hash table whose values hold the English text, a blank line and the Japanese
 * text. The get method builds this table on its first call and hands out the same one from then
 * on, so the conversion to strings is paid for once. To add or change a text, edit the array; the
 * other code needs no change.
 */
#include "ui/HelpTexts.h"

namespace
{
// One row of the array, filled by position as key, English, Japanese. The three fields share a
// type, so the compiler accepts a row with its texts swapped. It also joins neighbouring literals:
// a comma lost between the English and Japanese texts would merge them and leave japanese null.
// The pointers refer to string literals, which live as long as the program, so nothing here is
// owned or freed.
struct Entry
{
    // Becomes the lookup key as it stands, so it must match the caller's spelling and case
    // exactly. Keep it to ASCII, because create converts it with the plain juce::String
    // constructor, not as UTF-8. Keep it unique as well, since a second row with the same key
    // would not replace the first.
    const char* key;
    // Not pure ASCII either: signs such as ± take two bytes in UTF-8, so this text needs the same
    // decoding as the Japanese one. Long texts are split over several literals that are joined
    // with nothing between them, so each piece but the last has to end with its own space.
    const char* english;
    // Says the same as the English text, with the same figures, so a changed range or default has
    // to be edited in both. Its pieces are joined without spaces, as Japanese is written. The
    // literals have no u8 prefix, so the compiler's execution character set must be UTF-8 for the
    // bytes to arrive as create expects them.
    const char* japanese;
};

// In the order the table is filled. The texts are UTF-8.
const Entry entries[] = {
    { "inputTrim",
      "Adjusts the input level within ±24 dB. Nominal input: +4 dBu = -18 dBFS. Knob color changes with signal level. "
      "The reference level can be configured in the settings menu.",
      "入力レベルを ±24 dB の範囲で調整します。公称入力レベルは +4 dBu = -18 dBFS です。ノブの色は信号レベルに応じて変わります。"
      "基準レベルは設定メニューで変更できます。" },
    { "outputTrim",
      "Adjusts the output level within ±24 dB. With Unity on, the input trim is subtracted from it, so the overall level stays "
      "the same. Knob color changes with the output level.",
      "出力レベルを ±24 dB の範囲で調整します。Unity がオンのときは入力トリムの分が差し引かれ、全体の音量が変わりません。"
      "ノブの色は出力レベルに応じて変わります。" },
    { "rmsMeter",
      "Analog-style needle meters showing the RMS level of the input (IN) and the output (OUT), one needle per channel. "
      "The scale runs from -36 dB to 0 dB full scale, where a full-scale sine wave reads 0 dB.",
      "入力（IN）と出力（OUT）の RMS レベルを、チャンネルごとの針で示すアナログ風メーターです。"
      "目盛りは -36 dB から 0 dB（フルスケール）までで、フルスケールのサイン波で 0 dB を指します。" },
    { "peakMeter", "Sample-accurate peak meter.", "サンプル精度のピークメーターです。" },
    { "tubeDrive",
      "Sets how strongly the tube stage shapes the signal. At 0 only a trace of the tube's character is blended in; "
      "at 100 the signal runs fully through the tube model. It has no effect while the tube section is bypassed.",
      "真空管段が信号に与える影響の強さを設定します。0 では真空管のキャラクターがわずかに加わるだけで、"
      "100 では信号がすべて真空管モデルを通ります。真空管セクションがバイパスされている間は効果がありません。" },
    { "transTolerance",
      "Sets how strongly the transformer stage colors the signal, like the spread between individual transformers. "
      "At 0 only a trace of the transformer is blended in; at 100 the signal runs fully through the model of the chosen "
      "pattern (A or B).",
      "トランス段が信号に与える色付けの強さを、トランスの個体差のように設定します。0 ではトランスの質感がわずかに加わるだけで、"
      "100 では選んだパターン（A または B）のモデルを信号がすべて通ります。" },
    { "lowShelfGain",
      "Low shelf equalizer within ±6 dB. The more gain, the lower its corner: 125.8 Hz at 0 dB, about 31 Hz at ±6 dB. "
      "It is bypassed by default: turn its Bypass button off to hear it. Post / Pre Trans sets where it sits in the chain.",
      "±6 dB のローシェルフ・イコライザーです。ゲインを大きくするほどコーナー周波数が下がり、0 dB で 125.8 Hz、±6 dB で約 31 Hz になります。"
      "初期状態ではバイパスされているので、使うときは Bypass ボタンをオフにします。Post / Pre Trans でチェーン内の位置を選びます。" },
    { "highShelfGain",
      "High shelf equalizer within ±6 dB. The more gain, the higher its corner: 2.2 kHz at 0 dB, 8.85 kHz at ±6 dB. "
      "It is bypassed by default: turn its Bypass button off to hear it. Post / Pre Trans sets where it sits in the chain.",
      "±6 dB のハイシェルフ・イコライザーです。ゲインを大きくするほどコーナー周波数が上がり、0 dB で 2.2 kHz、±6 dB で 8.85 kHz になります。"
      "初期状態ではバイパスされているので、使うときは Bypass ボタンをオフにします。Post / Pre Trans でチェーン内の位置を選びます。" },
    { "analogClipTone",
      "Drives the clipper with 0 to 24 dB of gain. The more drive, the harder the signal is pushed into the ceiling. "
      "The knob's ring color shows the current gain reduction.",
      "クリッパーへの入力を 0〜24 dB 持ち上げます。ドライブを上げるほど、信号がシーリングへ強く押し込まれます。"
      "ノブのリングの色は現在のゲインリダクションを示します。" },
    { "hpfResonance",
      "Sets the resonance of the high-pass filter that removes infrasonic content (5.0 Hz or 5.47 Hz). At 0 % the "
      "response is a flat Butterworth (Q 0.707); higher values add a gentle bump near the corner.",
      "超低域を取り除くハイパスフィルター（5.0 Hz または 5.47 Hz）のレゾナンスを設定します。0 % ではフラットなバターワース特性"
      "（Q 0.707）になり、値を上げるとコーナー付近がゆるやかに持ち上がります。" },
    { "lpfResonance",
      "Sets the resonance of the output low-pass filter. At 0 % the response is a flat Butterworth (Q 0.707); higher "
      "values add a slight peak just below the corner frequency chosen with the LPF scale.",
      "出力ローパスフィルターのレゾナンスを設定します。0 % ではフラットなバターワース特性（Q 0.707）になり、"
      "値を上げると LPF スケールで選んだコーナー周波数の手前にわずかなピークが加わります。" },
    { "lowShelfPreTrans",
      "Chooses where the low shelf acts. Post: after the transformer stage and the hysteresis. Pre Trans: before the "
      "transformer, so the transformer reacts to the boosted or cut low end.",
      "ローシェルフを掛ける位置を選びます。Post はトランス段とヒステリシスの後です。"
      "Pre Trans はトランスの前で、ブーストやカットした低域にトランスが反応します。" },
    { "highShelfPreTrans",
      "Chooses where the high shelf acts. Post: after the transformer stage and the hysteresis. Pre Trans: before the "
      "transformer, so the transformer reacts to the boosted or cut high end.",
      "ハイシェルフを掛ける位置を選びます。Post はトランス段とヒステリシスの後です。"
      "Pre Trans はトランスの前で、ブーストやカットした高域にトランスが反応します。" },
    { "hpfTight",
      "Chooses the corner of the high-pass filter: 5.0 Hz, or 5.47 Hz for a tighter low end with a little less "
      "infrasonic content.",
      "ハイパスフィルターのコーナー周波数を選びます。5.0 Hz か、超低域をやや多く削って低域を引き締める 5.47 Hz です。" },
    { "transPattern",
      "Chooses the transformer pattern: A or B, two transformers with their own saturation character.",
      "トランスのパターンを選びます。A と B は、それぞれ異なる飽和特性を持つ 2 種類のトランスです。" },
    { "clipperPos",
      "Chooses where the clipper sits around the high-pass filter: Pre HPF clips before the filter, Post HPF after it. "
      "While OUT > CLIP is on, the clipper sits after the output trim instead.",
      "ハイパスフィルターに対するクリッパーの位置を選びます。Pre HPF はフィルターの前、Post HPF はフィルターの後でクリップします。"
      "OUT > CLIP がオンの間は、クリッパーは出力トリムの後に置かれます。" },
    { "analogExpansionMS",
      "Chooses how the analog expansion works. L/R adds the channel difference to the left channel, which sharpens the "
      "separation; M/S adds it to the side signal, which widens the stereo image. With a mono input it has no effect.",
      "アナログ・エクスパンションの動作方式を選びます。L/R はチャンネル差を左チャンネルに加えて分離感を高め、"
      "M/S はサイド信号に加えてステレオ感を広げます。モノラル入力では効果がありません。" },
    { "lpfScale",
      "Chooses the corner of the output low-pass filter: 18.98 kHz, 37.95 kHz or 75.90 kHz. The higher corners need a "
      "sample rate of at least 88.2 kHz or 176.4 kHz, and the corner never goes above 45 % of the sample rate.",
      "出力ローパスフィルターのコーナー周波数を 18.98 kHz、37.95 kHz、75.90 kHz から選びます。"
      "高いコーナーを使うには 88.2 kHz 以上または 176.4 kHz 以上のサンプルレートが必要で、"
      "コーナーがサンプルレートの 45 % を超えることはありません。" },
    { "analogExpansion",
      "Sets the amount of analog expansion: the level-dependent difference between the two channels of analog hardware. "
      "Quiet passages stay matched while loud ones drift apart. It works together with the tube stage and needs a stereo "
      "input. Right-click (or Ctrl-click) the knob to mute it.",
      "アナログ・エクスパンションの量を設定します。アナログ機器の左右チャンネル間に生じる、レベルに応じた差を再現します。"
      "小さな音では左右がそろい、大きな音ほど差が広がります。真空管段と連動して働き、ステレオ入力が必要です。"
      "ノブを右クリック（または Ctrl＋クリック）するとミュートできます。" },
    { "amplitudeLfo",
      "Adds the slow, irregular speed drift of analog equipment; each channel wanders on its own. It works only while "
      "the tube stage is on, Dry/Wet is at 100 % and Delta is off. Right-click (or Ctrl-click) the knob to mute it.",
      "アナログ機器特有の、ゆっくりとした不規則な速度の揺らぎを加えます。揺らぎは左右のチャンネルで独立しています。"
      "真空管段がオンで、Dry/Wet が 100 %、Delta がオフのときだけ働きます。"
      "ノブを右クリック（または Ctrl＋クリック）するとミュートできます。" },
    { "hysteresis",
      "Adds the hysteresis of the transformer core: a component one octave below the low band (about 30 to 130 Hz) "
      "that thickens the bass. It works inside the transformer stage, so the transformer must be on, and it rests while "
      "Dry/Wet is below 100 % or Delta is on. Right-click (or Ctrl-click) the knob to mute it.",
      "トランスのコアのヒステリシスを加えます。低域帯（約 30〜130 Hz）の 1 オクターブ下の成分を生み出し、低音に厚みを与えます。"
      "トランス段の中で働くためトランスがオンである必要があり、Dry/Wet が 100 % 未満のときや Delta がオンのときは働きません。"
      "ノブを右クリック（または Ctrl＋クリック）するとミュートできます。" },
    { "hysteresisBloom",
      "Lets the low end bloom with the level: an all-pass filter whose corner follows the loudness of the low band shifts "
      "the phase of the bass as it grows louder. It works while the transformer stage is on. Right-click (or Ctrl-click) "
      "the knob to mute it.",
      "低域をレベルに応じて膨らませます。低域帯の音量に追従してコーナー周波数が動くオールパスフィルターが、"
      "音が大きくなるほど低音の位相をずらします。トランス段がオンのときに働きます。"
      "ノブを右クリック（または Ctrl＋クリック）するとミュートできます。" },
    { "analogClipChar", "Morphs the clipper character from soft saturation to hard clipping.",
      "クリッパーの特性を、ソフトな飽和からハードクリッピングまで連続的に変化させます。" },
    { "clipSymmetry",
      "Adjusts the positive/negative asymmetry of the clipper. Increasing this enhances even-order harmonics (H2, H4).",
      "クリッパーの正側と負側の非対称性を調整します。値を上げると偶数次倍音（H2、H4）が強まります。" },
    { "clipCharOverlay",
      "Shows the clipper's transfer curve for the current character, symmetry and ceiling. The shaded bands are the soft "
      "knee, the dotted lines mark where the drive takes a full-scale signal, and the bars show the gain reduction and "
      "the 2nd to 5th harmonics.",
      "現在のキャラクター、シンメトリー、シーリングに対するクリッパーの伝達カーブを表示します。"
      "色付きの帯はソフトニーの範囲、点線はドライブ後のフルスケール信号の位置を示し、"
      "バーはゲインリダクションと 2〜5 次倍音のレベルを表します。" },
    { "eqResponse",
      "Shows the combined frequency response of the low shelf, high shelf, low-pass and high-pass filters over ±12 dB. "
      "The curve takes on the colors of the filters that shape it.",
      "ローシェルフ、ハイシェルフ、ローパス、ハイパスの各フィルターを合わせた周波数特性を ±12 dB の範囲で表示します。"
      "カーブは、その部分を形作っているフィルターの色で描かれます。" },
    { "masterBypass",
      "Bypasses the whole plug-in. The unprocessed signal keeps the plug-in's latency, so it stays in time with the "
      "processed one.",
      "プラグイン全体をバイパスします。バイパス中もレイテンシーは保たれるため、処理後の信号とタイミングがずれません。" },
    { "bypassLinked",
      "Bypasses all linked sections at once: every section whose Link button is on follows this switch. Turn it off to "
      "bring them back.",
      "リンクされたセクションをまとめてバイパスします。Link ボタンがオンのセクションがこのスイッチに従い、オフにすると元に戻ります。" },
    { "invertPolarity", "Inverts the polarity of the signal at the input, for the processed and the dry signal alike.",
      "入力で信号の極性を反転します。処理後の信号とドライ信号の両方に適用されます。" },
    { "undo", "Undoes the last parameter change.", "直前のパラメーター変更を取り消します。" },
    { "redo", "Redoes the last undone parameter change.", "取り消したパラメーター変更をやり直します。" },
    { "factoryPreset",
      "Shows the preset of the active A/B slot. Click to open the preset list: User Default, Factory Default, the "
      "factory presets and your own presets from the preset folder. A preset applies as soon as you choose it.",
      "現在の A/B スロットのプリセット名を表示します。クリックするとプリセット一覧が開き、User Default、Factory Default、"
      "ファクトリープリセット、プリセットフォルダー内のユーザープリセットから選べます。選んだプリセットはすぐに適用されます。" },
    { "presetAB",
      "Switches between two complete settings, A and B, for quick comparison. Each slot keeps its own parameters and "
      "preset name.",
      "2 つの設定 A と B を切り替えて、すばやく聴き比べます。各スロットはそれぞれのパラメーターとプリセット名を保持します。" },
    { "presetCopy", "Copies the active slot to the other one (A > B or B > A).",
      "現在のスロットの設定をもう一方のスロットにコピーします（A > B または B > A）。" },
    { "presetSave",
      "Saves the current settings as a preset file (.zvpd). Presets saved in the preset folder appear in the preset list.",
      "現在の設定をプリセットファイル（.zvpd）として保存します。プリセットフォルダーに保存したプリセットは、プリセット一覧に表示されます。" },
    { "presetLoad", "Loads settings from a preset file (.zvpd).", "プリセットファイル（.zvpd）から設定を読み込みます。" },
    { "gpuProcessing",
      "Runs the neural networks of the Hybrid models on the GPU instead of the CPU. It adds some latency and has no "
      "effect on the other models. The button is dim while the GPU warms up; if the GPU cannot keep up, processing falls "
      "back to the CPU and the button turns orange.",
      "Hybrid 系モデルのニューラルネットワークを CPU の代わりに GPU で処理します。レイテンシーが少し増え、他のモデルには影響しません。"
      "GPU の準備中はボタンが淡く表示され、GPU の処理が間に合わない場合は CPU 処理に切り替わり、ボタンがオレンジ色になります。" },
    { "modelMode",
      "Switches the processing model. Standard: lowest CPU (waveshaper). Hybrid: medium CPU (neural network block "
      "processing). Professional: high CPU (real-time inference).",
      "処理モデルを切り替えます。Standard：CPU 負荷が最も低い（ウェーブシェイパー）。"
      "Hybrid：CPU 負荷は中程度（ニューラルネットワークによるブロック処理）。Professional：CPU 負荷が高い（リアルタイム推論）。" },
    { "oversample",
      "Chooses the oversampling of the nonlinear stages: 1x, 2x or 4x. Higher factors reduce aliasing at the cost of "
      "more CPU; 2x and 4x have the same latency. Click to step through the choices, right-click (or Ctrl-click) to "
      "step backwards.",
      "非線形段のオーバーサンプリングを 1x、2x、4x から選びます。倍率を上げるとエイリアシングが減る代わりに CPU 負荷が増えます。"
      "2x と 4x のレイテンシーは同じです。クリックで順に切り替わり、右クリック（または Ctrl＋クリック）で逆順に切り替わります。" },
    { "hystSubLPF",
      "Applies a low-pass filter to the hysteresis processed signal. Off: no filtering. 2-Pole (blue): gentle "
      "roll-off. 4-Pole (red): steep roll-off.",
      "ヒステリシス処理された信号にローパスフィルターを掛けます。Off：フィルターなし。2-Pole（青）：ゆるやかな減衰。"
      "4-Pole（赤）：急峻な減衰。" },
    { "settings",
      "Opens the settings menu: About, Window Size, Reference Level, Secret Mode, Edit While Bypassed, Value Edit, "
      "Clipper Bias Mode, Bounce Quality and Manual.",
      "設定メニューを開きます。項目は About（製品情報）、Window Size（ウィンドウサイズ）、Reference Level（基準レベル）、"
      "Secret Mode（シークレットモード）、Edit While Bypassed（バイパス中の編集）、Value Edit（数値入力）、"
      "Clipper Bias Mode（クリッパーのバイアスモード）、Bounce Quality（書き出し品質）、Manual（マニュアル）です。" },
    { "helpToggle",
      "Turns help mode on or off. While it is on, rest the mouse on a control for a moment to see what it does.",
      "ヘルプモードのオン/オフを切り替えます。オンの間は、コントロールの上にマウスをしばらく置くと、その説明が表示されます。" },
    { "home", "Opens the Brenmoor product page in your default web browser.",
      "既定の Web ブラウザーで Brenmoor の製品ページを開きます。" },
    { "compensateGain",
      "Measures the input level for 3 seconds and sets the input trim so that the signal sits at the reference level "
      "chosen in the settings. AUTO LEVEL then starts by itself to match the output loudness, unless OUT > CLIP is on.",
      "入力レベルを 3 秒間測定し、信号が設定メニューで選んだ基準レベルになるよう入力トリムを設定します。"
      "その後、OUT > CLIP がオンでなければ AUTO LEVEL が自動で始まり、出力の音量を合わせます。" },
    { "loudnessMatch",
      "Measures the loudness of the input and the output for 3 seconds, then moves the output trim so the output is as "
      "loud as the input. The button reads Capturing... while it measures and shows the change in dB afterwards.",
      "入力と出力のラウドネスを 3 秒間測定し、出力が入力と同じ音量になるよう出力トリムを調整します。"
      "測定中はボタンに「Capturing...」と表示され、終了後は調整量が dB で表示されます。" },
    { "unityMode",
      "Ties the output trim to the input trim: whatever the input trim adds, the output takes away. Changing the input "
      "trim then changes how hard the stages are driven without changing the overall level.",
      "出力トリムを入力トリムに連動させ、入力トリムで上げた分を出力で下げます。"
      "これにより、全体の音量を変えずに各段へのドライブ量だけを変えられます。" },
    { "clipPostOutput",
      "Chooses the order of the clipper and the output trim. CLIP > OUT: the clipper comes first and the output trim "
      "sets the final level. OUT > CLIP: the clipper comes after the output trim, so raising the output drives it harder "
      "and the ceiling is the final peak level.",
      "クリッパーと出力トリムの順序を選びます。CLIP > OUT ではクリッパーが先に働き、出力トリムで最終的な音量を決めます。"
      "OUT > CLIP では出力トリムの後にクリッパーが働くため、出力を上げるほど強くクリップされ、シーリングが最終的なピークレベルになります。" },
    { "deltaMonitor",
      "Plays only what the processing changes: the processed signal minus the dry signal, with the clipper drive "
      "compensated. Available while Dry/Wet is at 100 %.",
      "処理によって変化した成分だけを再生します。処理後の信号からドライ信号を差し引いたもので、クリッパーのドライブ分は補正されます。"
      "Dry/Wet が 100 % のときに使えます。" },
    { "cpu",
      "Shows the processing load of the audio thread as a share of the time each block allows. Heavier models and "
      "higher oversampling raise it.",
      "オーディオ処理の負荷を、各ブロックに使える時間に対する割合で表示します。重いモデルや高いオーバーサンプリングほど値が上がります。" },
    { "footerCeiling", "Shows the clipper ceiling level (-24 to 0 dB). Click and drag to adjust.",
      "クリッパーのシーリングレベル（-24〜0 dB）を表示します。クリックしてドラッグすると調整できます。" },
    { "footerGR", "Shows the gain reduction of the clipper. The bar is full at 6 dB of reduction.",
      "クリッパーのゲインリダクションを表示します。6 dB のリダクションでバーがいっぱいになります。" },
    { "footerDryWet",
      "Shows the mix of the processed and the dry signal. Click and drag to adjust; right-click (or Ctrl-click) to mute "
      "it, which plays the fully processed signal.",
      "処理後の信号とドライ信号のミックス比を表示します。クリックしてドラッグすると調整でき、"
      "右クリック（または Ctrl＋クリック）でミュートすると、完全に処理された信号になります。" },
};
} // namespace

// Builds a new, independent table at each call by walking the whole array and allocating its
// strings. For plain lookups use get, which keeps one result. It reads only constant data and
// changes no shared state.
HelpTexts::Table HelpTexts::create()
{
    Table table;
    // Allows on average one entry per bucket, which keeps lookups short. It is set before the
    // first insertion so that it governs the growth during the fill: by the time 20 entries are
    // in, there are at least 20 buckets.
    table.max_load_factor (1.0f);
    // Decodes both texts explicitly as UTF-8, since the plain const char* constructor of
    // juce::String is meant for ASCII and would garble ± or Japanese characters. The row "undo"
    // becomes "Undoes the last parameter change.", two line breaks and then its Japanese sentence.
    // Code that wants one language alone would have to split at that blank line, so the texts
    // themselves should not contain one. The emplace call does not overwrite: of two rows with the
    // same key, the earlier one stays in place.
    for (const auto& e : entries)
        table.emplace (juce::String (e.key),
                       juce::String (juce::CharPointer_UTF8 (e.english)) + "\n\n" + juce::String (juce::CharPointer_UTF8 (e.japanese)));
    // Returned by value, so the caller owns the table; as a local it is moved or built in place,
    // not copied string by string.
    return table;
}

// Hands out the shared table by const reference. Callers cannot add or alter texts through it, and
// looking up an unknown key cannot insert an empty text by accident; the caller has to deal with a
// key that is not found. Bind the result to a reference, because storing it by value would copy
// the whole table.
const HelpTexts::Table& HelpTexts::get()
{
    // Initialised when control first passes here, not at program start. The language makes this
    // happen once even if several threads arrive together, the others waiting until it is done.
    // That first call therefore bears the cost of building all the strings, and later ones only
    // return the reference. The array it reads is constant-initialised, so a call from another
    // static initialiser also finds it filled.
    static const Table texts = create();
    // The table is not changed after it is built, so references to its texts stay valid between
    // calls, until static objects are destroyed at exit.
    return texts;
}
