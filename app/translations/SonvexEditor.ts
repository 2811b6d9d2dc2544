<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>DialogAbout</name>
    <message>
        <source>About This Application</source>
        <translation>このアプリケーションについて</translation>
    </message>
    <message>
        <source>KAVELO Sonvex Editor</source>
        <translation>KAVELO Sonvex Editor</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>バージョン </translation>
    </message>
    <message>
        <source>Build </source>
        <translation>ビルド </translation>
    </message>
</context>
<context>
    <name>DialogCombine</name>
    <message>
        <source>Combine Files</source>
        <translation>ファイルの結合</translation>
    </message>
    <message>
        <source>Head File</source>
        <translation>先頭ファイル</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>Frequency :</source>
        <translation>周波数 :</translation>
    </message>
    <message>
        <source>Bit :</source>
        <translation>ビット数 :</translation>
    </message>
    <message>
        <source>Channel :</source>
        <translation>チャンネル :</translation>
    </message>
    <message>
        <source>Tail File</source>
        <translation>後続ファイル</translation>
    </message>
    <message>
        <source>Combined File</source>
        <translation>結合後のファイル</translation>
    </message>
    <message>
        <source>Folder :</source>
        <translation>フォルダー :</translation>
    </message>
    <message>
        <source>Select
Folder</source>
        <translation>フォルダー
選択</translation>
    </message>
    <message>
        <source>File Name :</source>
        <translation>ファイル名 :</translation>
    </message>
    <message>
        <source>On the time axis</source>
        <translation>時間軸方向に結合</translation>
    </message>
    <message>
        <source>Mono to Stereo</source>
        <translation>モノラル→ステレオ</translation>
    </message>
    <message>
        <source>COMBINE</source>
        <translation>結合</translation>
    </message>
    <message>
        <source>The L-ch file has not been selected.</source>
        <translation>Lch のファイルが選択されていません。</translation>
    </message>
    <message>
        <source>The head file has not been selected.</source>
        <translation>先頭ファイルが選択されていません。</translation>
    </message>
    <message>
        <source>The R-ch file has not been selected.</source>
        <translation>Rch のファイルが選択されていません。</translation>
    </message>
    <message>
        <source>The tail file has not been selected.</source>
        <translation>後続ファイルが選択されていません。</translation>
    </message>
    <message>
        <source>File formats of two files do not match.</source>
        <translation>2 つのファイルのファイル形式が一致しません。</translation>
    </message>
    <message>
        <source>Sampling frequencies of two files do not match.</source>
        <translation>2 つのファイルのサンプリング周波数が一致しません。</translation>
    </message>
    <message>
        <source>Bit length of two files do not match.</source>
        <translation>2 つのファイルのビット数が一致しません。</translation>
    </message>
    <message>
        <source>Num. of channels of two files do not match.</source>
        <translation>2 つのファイルのチャンネル数が一致しません。</translation>
    </message>
    <message>
        <source>Format ID of channels of two files do not match.</source>
        <translation>2 つのファイルのフォーマット ID が一致しません。</translation>
    </message>
    <message>
        <source>The file name would be too long.</source>
        <translation>ファイル名が長すぎます。</translation>
    </message>
    <message>
        <source>You can shorten the file name and try again,
or try a location that has a shorter path.</source>
        <translation>ファイル名を短くしてやり直すか、
パスの短い場所を選んでください。</translation>
    </message>
    <message>
        <source>The file name is blank.</source>
        <translation>ファイル名が空です。</translation>
    </message>
    <message>
        <source>Please give the file a name.</source>
        <translation>ファイル名を入力してください。</translation>
    </message>
    <message>
        <source>The combined file would replace one of the two files to combine.</source>
        <translation>結合後のファイルで結合元のファイルが上書きされてしまいます。</translation>
    </message>
    <message>
        <source>Please choose another file name or folder.</source>
        <translation>別のファイル名かフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>The conversion library could not be loaded.</source>
        <translation>変換ライブラリを読み込めませんでした。</translation>
    </message>
    <message>
        <source>Combine completed.</source>
        <translation>結合が完了しました。</translation>
    </message>
    <message>
        <source>Combine failed.</source>
        <translation>結合に失敗しました。</translation>
    </message>
    <message>
        <source>It seems that no disk space left.
Please free up disk space.</source>
        <translation>ディスクの空き容量が不足しているようです。
空き容量を確保してください。</translation>
    </message>
    <message>
        <source>[Code = %1]</source>
        <translation>[コード = %1]</translation>
    </message>
    <message>
        <source>Select Audio File</source>
        <translation>オーディオファイルの選択</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Directory name is too long.</source>
        <translation>フォルダー名が長すぎます。</translation>
    </message>
    <message>
        <source>Please try a location that has a shorter path</source>
        <translation>パスの短い場所を選んでください</translation>
    </message>
    <message>
        <source>Select Folder to Export</source>
        <translation>書き出し先フォルダーの選択</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>確認</translation>
    </message>
    <message>
        <source> already exists.
Do you want to overwrite?</source>
        <translation> は既に存在します。
上書きしますか？</translation>
    </message>
    <message>
        <source>Combining...</source>
        <translation>結合中...</translation>
    </message>
    <message>
        <source>Combining files...</source>
        <translation>ファイルを結合しています...</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Rebuilding 2xMono to Stereo file...</source>
        <translation>2 つのモノラルファイルからステレオファイルを作成しています...</translation>
    </message>
</context>
<context>
    <name>DialogDelFile</name>
    <message>
        <source>Dialog</source>
        <translation>ダイアログ</translation>
    </message>
    <message>
        <source>Please select which track to delte.</source>
        <translation>削除するトラックを選んでください。</translation>
    </message>
</context>
<context>
    <name>DialogDynamics</name>
    <message>
        <source>Dynamics</source>
        <translation>ダイナミクス</translation>
    </message>
    <message>
        <source>Threshold Level</source>
        <translation>スレッショルド</translation>
    </message>
    <message>
        <source>AttackTime</source>
        <translation>アタックタイム</translation>
    </message>
    <message>
        <source>Release Time</source>
        <translation>リリースタイム</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>レシオ</translation>
    </message>
    <message>
        <source>Makeup Gain</source>
        <translation>メイクアップ</translation>
    </message>
    <message>
        <source>dBFS</source>
        <translation>dBFS</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>: 1</source>
        <translation>: 1</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>Dynamics Enable</source>
        <translation>ダイナミクス有効</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>入力</translation>
    </message>
    <message>
        <source>Reduction</source>
        <translation>リダクション</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>出力</translation>
    </message>
</context>
<context>
    <name>DialogEdit</name>
    <message>
        <source>Export File</source>
        <translation>ファイルの書き出し</translation>
    </message>
    <message>
        <source>Original File</source>
        <translation>元のファイル</translation>
    </message>
    <message>
        <source>File Name :</source>
        <translation>ファイル名 :</translation>
    </message>
    <message>
        <source>File Format :</source>
        <translation>ファイル形式 :</translation>
    </message>
    <message>
        <source> Quantization Bit :</source>
        <translation> 量子化ビット数 :</translation>
    </message>
    <message>
        <source>Frequency :</source>
        <translation>周波数 :</translation>
    </message>
    <message>
        <source>Channel :</source>
        <translation>チャンネル :</translation>
    </message>
    <message>
        <source>Export To</source>
        <translation>書き出し先</translation>
    </message>
    <message>
        <source>Folder :</source>
        <translation>フォルダー :</translation>
    </message>
    <message>
        <source>Select
Folder</source>
        <translation>フォルダー
選択</translation>
    </message>
    <message>
        <source>WAV(PCM)</source>
        <translation>WAV(PCM)</translation>
    </message>
    <message>
        <source>DSDIFF(DSD)</source>
        <translation>DSDIFF(DSD)</translation>
    </message>
    <message>
        <source>DSF(DSD)</source>
        <translation>DSF(DSD)</translation>
    </message>
    <message>
        <source>Quantization Bit :</source>
        <translation>量子化ビット数 :</translation>
    </message>
    <message>
        <source>1bit</source>
        <translation>1bit</translation>
    </message>
    <message>
        <source>16bit</source>
        <translation>16bit</translation>
    </message>
    <message>
        <source>24bit</source>
        <translation>24bit</translation>
    </message>
    <message>
        <source>32bit Float</source>
        <translation>32bit Float</translation>
    </message>
    <message>
        <source>44.1kHz</source>
        <translation>44.1kHz</translation>
    </message>
    <message>
        <source>48kHz</source>
        <translation>48kHz</translation>
    </message>
    <message>
        <source>88.2kHz</source>
        <translation>88.2kHz</translation>
    </message>
    <message>
        <source>96kHz</source>
        <translation>96kHz</translation>
    </message>
    <message>
        <source>176.4kHz</source>
        <translation>176.4kHz</translation>
    </message>
    <message>
        <source>192kHz</source>
        <translation>192kHz</translation>
    </message>
    <message>
        <source>352.8kHz</source>
        <translation>352.8kHz</translation>
    </message>
    <message>
        <source>384kHz</source>
        <translation>384kHz</translation>
    </message>
    <message>
        <source>2.8MHz</source>
        <translation>2.8MHz</translation>
    </message>
    <message>
        <source>5.6MHz</source>
        <translation>5.6MHz</translation>
    </message>
    <message>
        <source>11.2MHz</source>
        <translation>11.2MHz</translation>
    </message>
    <message>
        <source>22.5MHz</source>
        <translation>22.5MHz</translation>
    </message>
    <message>
        <source>DUAL MONO</source>
        <translation>DUAL MONO</translation>
    </message>
    <message>
        <source>STEREO</source>
        <translation>STEREO</translation>
    </message>
    <message>
        <source>Dither :</source>
        <translation>ディザー :</translation>
    </message>
    <message>
        <source>None</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Dither</source>
        <translation>ディザー</translation>
    </message>
    <message>
        <source>Noise Shape</source>
        <translation>ノイズシェーピング</translation>
    </message>
    <message>
        <source>Apply Short Fade</source>
        <translation>ショートフェードを適用</translation>
    </message>
    <message>
        <source>Edit Tag</source>
        <translation>タグ編集</translation>
    </message>
    <message>
        <source>EXPORT</source>
        <translation>書き出し</translation>
    </message>
    <message>
        <source>Please select the folder to export.</source>
        <translation>書き出し先のフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>確認</translation>
    </message>
    <message>
        <source> already exists.
Do you want to overwrite?</source>
        <translation> は既に存在します。
上書きしますか？</translation>
    </message>
    <message>
        <source>Exporting...</source>
        <translation>書き出し中...</translation>
    </message>
    <message>
        <source>Exporting </source>
        <translation>書き出し中 </translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Bouncing...</source>
        <translation>ミックスダウン中...</translation>
    </message>
    <message>
        <source>The file name would be too long.</source>
        <translation>ファイル名が長すぎます。</translation>
    </message>
    <message>
        <source>You can shorten the file name and try again,
or try a location that has a shorter path.</source>
        <translation>ファイル名を短くしてやり直すか、
パスの短い場所を選んでください。</translation>
    </message>
    <message>
        <source>The file name is blank.</source>
        <translation>ファイル名が空です。</translation>
    </message>
    <message>
        <source>Please give the file a name.</source>
        <translation>ファイル名を入力してください。</translation>
    </message>
    <message>
        <source>Export completed.</source>
        <translation>書き出しが完了しました。</translation>
    </message>
    <message>
        <source>Export aborted.</source>
        <translation>書き出しを中止しました。</translation>
    </message>
    <message>
        <source>Write file failed.</source>
        <translation>ファイルの書き込みに失敗しました。</translation>
    </message>
    <message>
        <source>Write file failed.
It seems that no disk space left.
Please free up disk space.</source>
        <translation>ファイルの書き込みに失敗しました。
ディスクの空き容量が不足しているようです。
空き容量を確保してください。</translation>
    </message>
    <message>
        <source>Export failed.</source>
        <translation>書き出しに失敗しました。</translation>
    </message>
    <message>
        <source>[Code = %1]</source>
        <translation>[コード = %1]</translation>
    </message>
    <message>
        <source>The exported file would replace the file being exported.</source>
        <translation>書き出すファイルで書き出し元のファイルが上書きされてしまいます。</translation>
    </message>
    <message>
        <source>Please choose another file name or folder.</source>
        <translation>別のファイル名かフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>Cannot Export</source>
        <translation>書き出しできません</translation>
    </message>
    <message>
        <source>IN - OUT too short.</source>
        <translation>イン点からアウト点までが短すぎます。</translation>
    </message>
    <message>
        <source>The file name cannot contain &quot;/&quot;.</source>
        <translation>ファイル名に「/」は使えません。</translation>
    </message>
    <message>
        <source>Please give the file another name.</source>
        <translation>別のファイル名を付けてください。</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; does not exist.</source>
        <translation>フォルダー「%1」がありません。</translation>
    </message>
    <message>
        <source>Please choose an existing folder.</source>
        <translation>存在するフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a folder.</source>
        <translation>「%1」はフォルダーではありません。</translation>
    </message>
    <message>
        <source>No file can be written in the folder &quot;%1&quot;.</source>
        <translation>フォルダー「%1」にはファイルを書き込めません。</translation>
    </message>
    <message>
        <source>Please choose another folder.</source>
        <translation>別のフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a folder.</source>
        <translation>「%1」はフォルダーです。</translation>
    </message>
</context>
<context>
    <name>DialogEditTag</name>
    <message>
        <source>Editing Tag Information</source>
        <translation>タグ情報の編集</translation>
    </message>
    <message>
        <source>Track Number :</source>
        <translation>トラック番号 :</translation>
    </message>
    <message>
        <source>/</source>
        <translation>/</translation>
    </message>
    <message>
        <source>Title :</source>
        <translation>タイトル :</translation>
    </message>
    <message>
        <source>Album :</source>
        <translation>アルバム :</translation>
    </message>
    <message>
        <source>Artist :</source>
        <translation>アーティスト :</translation>
    </message>
    <message>
        <source>Genre :</source>
        <translation>ジャンル :</translation>
    </message>
    <message>
        <source>Date &amp; Time :</source>
        <translation>日時 :</translation>
    </message>
    <message>
        <source>Jan.</source>
        <translation>1月</translation>
    </message>
    <message>
        <source>Feb.</source>
        <translation>2月</translation>
    </message>
    <message>
        <source>Mar.</source>
        <translation>3月</translation>
    </message>
    <message>
        <source>Apr.</source>
        <translation>4月</translation>
    </message>
    <message>
        <source>May</source>
        <translation>5月</translation>
    </message>
    <message>
        <source>June</source>
        <translation>6月</translation>
    </message>
    <message>
        <source>July</source>
        <translation>7月</translation>
    </message>
    <message>
        <source>Aug.</source>
        <translation>8月</translation>
    </message>
    <message>
        <source>Sept.</source>
        <translation>9月</translation>
    </message>
    <message>
        <source>Oct.</source>
        <translation>10月</translation>
    </message>
    <message>
        <source>Nov.</source>
        <translation>11月</translation>
    </message>
    <message>
        <source>Dec.</source>
        <translation>12月</translation>
    </message>
    <message>
        <source>Start TC :</source>
        <translation>開始 TC :</translation>
    </message>
    <message>
        <source>:</source>
        <translation>:</translation>
    </message>
    <message>
        <source>;</source>
        <translation>;</translation>
    </message>
    <message>
        <source>Get Current Time</source>
        <translation>現在時刻を取得</translation>
    </message>
    <message>
        <source>Comment :</source>
        <translation>コメント :</translation>
    </message>
    <message>
        <source>Album Art :</source>
        <translation>アルバムアート :</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>リセット</translation>
    </message>
    <message>
        <source>Load Tag Data</source>
        <translation>タグデータ読み込み</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>貼り付け</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Latin Characters are only supported in the DSDIFF file.</source>
        <translation>DSDIFF ファイルではラテン文字しか使えません。</translation>
    </message>
    <message>
        <source>The conversion library could not be loaded.</source>
        <translation>変換ライブラリを読み込めませんでした。</translation>
    </message>
    <message>
        <source>Please Select the Audio file to load tag data</source>
        <translation>タグデータを読み込むオーディオファイルを選んでください</translation>
    </message>
    <message>
        <source>Supported files (*.wav *.dsf *.dff);;All files (*.*)</source>
        <translation>対応ファイル (*.wav *.dsf *.dff);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Please select the album art file</source>
        <translation>アルバムアートのファイルを選んでください</translation>
    </message>
    <message>
        <source>Supported files (*.jpg *.jpeg *.png) ;;All files (*.*)</source>
        <translation>対応ファイル (*.jpg *.jpeg *.png) ;;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>The path of the album art file is too long.</source>
        <translation>アルバムアートのファイルのパスが長すぎます。</translation>
    </message>
</context>
<context>
    <name>DialogExporting</name>
    <message>
        <source>Exporting...</source>
        <translation>書き出し中...</translation>
    </message>
</context>
<context>
    <name>DialogLissajous</name>
    <message>
        <source>Lissajous</source>
        <translation>リサージュ</translation>
    </message>
    <message>
        <source>L</source>
        <translation>L</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>φ =</source>
        <translation>φ =</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>DrawingLayers:</source>
        <translation>描画レイヤー数:</translation>
    </message>
</context>
<context>
    <name>DialogOscillator</name>
    <message>
        <source>Special Menu</source>
        <translation>特殊メニュー</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>周波数</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>レベル</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>digit of frame</source>
        <translation>フレームの桁数</translation>
    </message>
    <message>
        <source>Sine Wave</source>
        <translation>正弦波</translation>
    </message>
    <message>
        <source>Fixed Pattern (Hex) :</source>
        <translation>固定パターン (16 進) :</translation>
    </message>
    <message>
        <source>Oscillator</source>
        <translation>オシレーター</translation>
    </message>
    <message>
        <source>Input Monitor
(ASIO)</source>
        <translation>入力モニター
(ASIO)</translation>
    </message>
    <message>
        <source>Sawtooth Wave</source>
        <translation>のこぎり波</translation>
    </message>
    <message>
        <source>Triangle Wave</source>
        <translation>三角波</translation>
    </message>
    <message>
        <source>NC</source>
        <translation>NC</translation>
    </message>
    <message>
        <source>Phase</source>
        <translation>位相</translation>
    </message>
    <message>
        <source>Show Sub Frame</source>
        <translation>サブフレームを表示</translation>
    </message>
    <message>
        <source>White Noise</source>
        <translation>ホワイトノイズ</translation>
    </message>
    <message>
        <source>Pink Noise</source>
        <translation>ピンクノイズ</translation>
    </message>
    <message>
        <source>Voice Guidance</source>
        <translation>音声ガイド</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>オン</translation>
    </message>
    <message>
        <source>Exclude Play key</source>
        <translation>再生キーを除く</translation>
    </message>
    <message>
        <source>Could not monitor.</source>
        <translation>モニターできません</translation>
    </message>
    <message>
        <source>No Recordable inputs in this device.
Please select recordable audio device.</source>
        <translation>このデバイスには録音できる入力がありません。
録音できるオーディオデバイスを選んでください。</translation>
    </message>
</context>
<context>
    <name>DialogOverWrite</name>
    <message>
        <source>Confirmation</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>This file already exists.
Do you want overwrite it?</source>
        <translation>このファイルは既に存在します。
上書きしますか？</translation>
    </message>
</context>
<context>
    <name>DialogPeq</name>
    <message>
        <source>Parametric Equalizer</source>
        <translation>パラメトリックイコライザー</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>周波数</translation>
    </message>
    <message>
        <source>Q</source>
        <translation>Q</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>タイプ</translation>
    </message>
    <message>
        <source>20</source>
        <translation>20</translation>
    </message>
    <message>
        <source>50</source>
        <translation>50</translation>
    </message>
    <message>
        <source>100</source>
        <translation>100</translation>
    </message>
    <message>
        <source>200</source>
        <translation>200</translation>
    </message>
    <message>
        <source>500</source>
        <translation>500</translation>
    </message>
    <message>
        <source>1k</source>
        <translation>1k</translation>
    </message>
    <message>
        <source>2k</source>
        <translation>2k</translation>
    </message>
    <message>
        <source>5k</source>
        <translation>5k</translation>
    </message>
    <message>
        <source>10k</source>
        <translation>10k</translation>
    </message>
    <message>
        <source>20k [Hz]</source>
        <translation>20k [Hz]</translation>
    </message>
    <message>
        <source>[dB]</source>
        <translation>[dB]</translation>
    </message>
    <message>
        <source>18</source>
        <translation>18</translation>
    </message>
    <message>
        <source>12</source>
        <translation>12</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>-6</source>
        <translation>-6</translation>
    </message>
    <message>
        <source>-12</source>
        <translation>-12</translation>
    </message>
    <message>
        <source>-18</source>
        <translation>-18</translation>
    </message>
    <message>
        <source>-30</source>
        <translation>-30</translation>
    </message>
    <message>
        <source>-60</source>
        <translation>-60</translation>
    </message>
    <message>
        <source>-90</source>
        <translation>-90</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>スペクトラム</translation>
    </message>
    <message>
        <source>Lissajous</source>
        <translation>リサージュ</translation>
    </message>
    <message>
        <source>L</source>
        <translation>L</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>Linear</translation>
    </message>
</context>
<context>
    <name>DialogPolyfile</name>
    <message>
        <source>Please select channel(s)</source>
        <translation>チャンネルの選択</translation>
    </message>
    <message>
        <source>This file has more than 2 channels.
Please Select 1 or 2 channels.</source>
        <translation>このファイルは 3 チャンネル以上です。
1 つか 2 つのチャンネルを選んでください。</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>ステレオ</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>モノラル</translation>
    </message>
</context>
<context>
    <name>DialogRecSetup</name>
    <message>
        <source>Device Setup</source>
        <translation>デバイス設定</translation>
    </message>
    <message>
        <source>Audio Driver :</source>
        <translation>ドライバー :</translation>
    </message>
    <message>
        <source>ASIO</source>
        <translation>ASIO</translation>
    </message>
    <message>
        <source>WASAPI</source>
        <translation>WASAPI</translation>
    </message>
    <message>
        <source>Frequency :</source>
        <translation>周波数 :</translation>
    </message>
    <message>
        <source>44.1kHz</source>
        <translation>44.1kHz</translation>
    </message>
    <message>
        <source>48kHz</source>
        <translation>48kHz</translation>
    </message>
    <message>
        <source>88.2kHz</source>
        <translation>88.2kHz</translation>
    </message>
    <message>
        <source>96kHz</source>
        <translation>96kHz</translation>
    </message>
    <message>
        <source>176.4kHz</source>
        <translation>176.4kHz</translation>
    </message>
    <message>
        <source>192kHz</source>
        <translation>192kHz</translation>
    </message>
    <message>
        <source>352.8kHz</source>
        <translation>352.8kHz</translation>
    </message>
    <message>
        <source>384kHz</source>
        <translation>384kHz</translation>
    </message>
    <message>
        <source>2.8MHz</source>
        <translation>2.8MHz</translation>
    </message>
    <message>
        <source>5.6MHz</source>
        <translation>5.6MHz</translation>
    </message>
    <message>
        <source>11.2MHz</source>
        <translation>11.2MHz</translation>
    </message>
    <message>
        <source>Play Device :</source>
        <translation>再生デバイス :</translation>
    </message>
    <message>
        <source>Output Channel :</source>
        <translation>出力チャンネル :</translation>
    </message>
    <message>
        <source>Rec Device :</source>
        <translation>録音デバイス :</translation>
    </message>
    <message>
        <source>Input Channel :</source>
        <translation>入力チャンネル :</translation>
    </message>
    <message>
        <source>Rec Folder :</source>
        <translation>録音フォルダー :</translation>
    </message>
    <message>
        <source>Select
Folder</source>
        <translation>フォルダー
選択</translation>
    </message>
    <message>
        <source> Rec File Name :</source>
        <translation> 録音ファイル名 :</translation>
    </message>
    <message>
        <source>Rec File Format :</source>
        <translation>録音ファイル形式 :</translation>
    </message>
    <message>
        <source>WAV(PCM)</source>
        <translation>WAV(PCM)</translation>
    </message>
    <message>
        <source>Rec Bit :</source>
        <translation>録音ビット数 :</translation>
    </message>
    <message>
        <source>16bit</source>
        <translation>16bit</translation>
    </message>
    <message>
        <source>24bit</source>
        <translation>24bit</translation>
    </message>
    <message>
        <source>32bit Float</source>
        <translation>32bit Float</translation>
    </message>
    <message>
        <source>Please select the folder to record.</source>
        <translation>録音先のフォルダーを選んでください。</translation>
    </message>
</context>
<context>
    <name>DialogSelectFs</name>
    <message>
        <source>DSD-compatible audio device?</source>
        <translation>DSD 対応のオーディオデバイスですか？</translation>
    </message>
    <message>
        <source>This file is DSD format.
Please select playing frequency.
(If non-compatible audio device to DSD,
please select PCM)</source>
        <translation>このファイルは DSD 形式です。
再生周波数を選んでください。
(DSD に対応していないオーディオデバイスでは
PCM を選んでください)</translation>
    </message>
    <message>
        <source>176.4kHz(PCM)</source>
        <translation>176.4kHz(PCM)</translation>
    </message>
    <message>
        <source>2.8MHz(DSD)</source>
        <translation>2.8MHz(DSD)</translation>
    </message>
</context>
<context>
    <name>DialogSpectrogram</name>
    <message>
        <source>Spectrogram</source>
        <translation>スペクトログラム</translation>
    </message>
</context>
<context>
    <name>DialogTlTest</name>
    <message>
        <source>Dialog</source>
        <translation>ダイアログ</translation>
    </message>
    <message>
        <source>Test Level &gt; Vth</source>
        <translation>レベル試験 &gt; Vth</translation>
    </message>
    <message>
        <source>Test Phase</source>
        <translation>位相試験</translation>
    </message>
    <message>
        <source>Test Level &lt; Vth</source>
        <translation>レベル試験 &lt; Vth</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>11</source>
        <translation>11</translation>
    </message>
    <message>
        <source>12</source>
        <translation>12</translation>
    </message>
    <message>
        <source>13</source>
        <translation>13</translation>
    </message>
    <message>
        <source>14</source>
        <translation>14</translation>
    </message>
    <message>
        <source>15</source>
        <translation>15</translation>
    </message>
    <message>
        <source>16</source>
        <translation>16</translation>
    </message>
    <message>
        <source>COM Port:</source>
        <translation>COM ポート:</translation>
    </message>
    <message>
        <source>Test Freq</source>
        <translation>試験周波数</translation>
    </message>
    <message>
        <source>open sequence
file(json)</source>
        <translation>シーケンス
ファイルを開く</translation>
    </message>
    <message>
        <source>Start sequence</source>
        <translation>シーケンス開始</translation>
    </message>
    <message>
        <source>GPIO Test</source>
        <translation>GPIO 試験</translation>
    </message>
    <message>
        <source>Start selected</source>
        <translation>選択項目を開始</translation>
    </message>
    <message>
        <source>Open json File</source>
        <translation>json ファイルを開く</translation>
    </message>
    <message>
        <source>Supported files (*.json);;All files (*.*)</source>
        <translation>対応ファイル (*.json);;すべてのファイル (*.*)</translation>
    </message>
</context>
<context>
    <name>DialogVsa</name>
    <message>
        <source>VSA</source>
        <translation>VSA</translation>
    </message>
    <message>
        <source>Key[semi tone]</source>
        <translation>キー [半音]</translation>
    </message>
    <message>
        <source>Speed [%]</source>
        <translation>速度 [%]</translation>
    </message>
    <message>
        <source>Vsa Unit Size</source>
        <translation>ユニットサイズ</translation>
    </message>
    <message>
        <source>Fade Length</source>
        <translation>フェード長</translation>
    </message>
    <message>
        <source>Bank Num</source>
        <translation>バンク数</translation>
    </message>
    <message>
        <source>Bank Delay</source>
        <translation>バンク遅延</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Lo</source>
        <translation>低</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>KAVELO Sonvex Editor</source>
        <translation>KAVELO Sonvex Editor</translation>
    </message>
    <message>
        <source>&amp;EQ</source>
        <translation>&amp;EQ</translation>
    </message>
    <message>
        <source>&amp;EXPORT</source>
        <translation>書き出し(&amp;E)</translation>
    </message>
    <message>
        <source>FadeIn =</source>
        <translation>フェードイン =</translation>
    </message>
    <message>
        <source>FadeOut =</source>
        <translation>フェードアウト =</translation>
    </message>
    <message>
        <source>Gain =          dB</source>
        <translation>ゲイン =          dB</translation>
    </message>
    <message>
        <source>In Point =</source>
        <translation>イン点 =</translation>
    </message>
    <message>
        <source>Out Point =</source>
        <translation>アウト点 =</translation>
    </message>
    <message>
        <source>File Name :</source>
        <translation>ファイル名 :</translation>
    </message>
    <message>
        <source>&amp;COMBINE</source>
        <translation>結合(&amp;C)</translation>
    </message>
    <message>
        <source>00:00:00.00</source>
        <translation>00:00:00.00</translation>
    </message>
    <message>
        <source>44.1kHz</source>
        <translation>44.1kHz</translation>
    </message>
    <message>
        <source>48kHz</source>
        <translation>48kHz</translation>
    </message>
    <message>
        <source>88.2kHz</source>
        <translation>88.2kHz</translation>
    </message>
    <message>
        <source>96kHz</source>
        <translation>96kHz</translation>
    </message>
    <message>
        <source>176.4kHz</source>
        <translation>176.4kHz</translation>
    </message>
    <message>
        <source>192kHz</source>
        <translation>192kHz</translation>
    </message>
    <message>
        <source>352.8kHz</source>
        <translation>352.8kHz</translation>
    </message>
    <message>
        <source>384kHz</source>
        <translation>384kHz</translation>
    </message>
    <message>
        <source>2.8MHz</source>
        <translation>2.8MHz</translation>
    </message>
    <message>
        <source>5.6MHz</source>
        <translation>5.6MHz</translation>
    </message>
    <message>
        <source>ASIO</source>
        <translation>ASIO</translation>
    </message>
    <message>
        <source>WASAPI</source>
        <translation>WASAPI</translation>
    </message>
    <message>
        <source>Control
Panel</source>
        <translation>コントロール
パネル</translation>
    </message>
    <message>
        <source>  0 dB</source>
        <translation>  0 dB</translation>
    </message>
    <message>
        <source>POST FADER ON</source>
        <translation>ポストフェーダー オン</translation>
    </message>
    <message>
        <source>&amp;OPEN</source>
        <translation>開く(&amp;O)</translation>
    </message>
    <message>
        <source>IN</source>
        <translation>イン</translation>
    </message>
    <message>
        <source>OUT</source>
        <translation>アウト</translation>
    </message>
    <message>
        <source>SET POINT</source>
        <translation>ポイント設定</translation>
    </message>
    <message>
        <source>IN-OUT =</source>
        <translation>イン～アウト =</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音声</translation>
    </message>
    <message>
        <source>Device :</source>
        <translation>デバイス :</translation>
    </message>
    <message>
        <source>&amp;Driver :</source>
        <translation>ドライバー(&amp;D) :</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>再生</translation>
    </message>
    <message>
        <source>Frequency :</source>
        <translation>周波数 :</translation>
    </message>
    <message>
        <source>0.000dB</source>
        <translation>0.000dB</translation>
    </message>
    <message>
        <source>Mark = </source>
        <translation>マーク = </translation>
    </message>
    <message>
        <source>ADD TRACK</source>
        <translation>トラック追加</translation>
    </message>
    <message>
        <source>MIXER</source>
        <translation>ミキサー</translation>
    </message>
    <message>
        <source>EDIT</source>
        <translation>編集</translation>
    </message>
    <message>
        <source>TAG &amp;INFO.</source>
        <translation>タグ情報(&amp;I)</translation>
    </message>
    <message>
        <source>.wav</source>
        <translation>.wav</translation>
    </message>
    <message>
        <source>Select
Folder</source>
        <translation>フォルダー
選択</translation>
    </message>
    <message>
        <source>VSA</source>
        <translation>VSA</translation>
    </message>
    <message>
        <source>Dynamics</source>
        <translation>ダイナミクス</translation>
    </message>
    <message>
        <source>DEL TRACK</source>
        <translation>トラック削除</translation>
    </message>
    <message>
        <source>Lissajous</source>
        <translation>リサージュ</translation>
    </message>
    <message>
        <source>Rec</source>
        <translation>録音</translation>
    </message>
    <message>
        <source>TL TEST</source>
        <translation>TL テスト</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>ツール(&amp;T)</translation>
    </message>
    <message>
        <source>OVER Indicator</source>
        <translation>OVER インジケーター</translation>
    </message>
    <message>
        <source>Counter</source>
        <translation>カウンター</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>フレームレート</translation>
    </message>
    <message>
        <source>DSD Filter</source>
        <translation>DSD フィルター</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>プロジェクト</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Manual</source>
        <translation>マニュアル(&amp;M)</translation>
    </message>
    <message>
        <source>Ver1.1 what&apos;s new</source>
        <translation>Ver1.1 の新機能</translation>
    </message>
    <message>
        <source>Licenses</source>
        <translation>ライセンス</translation>
    </message>
    <message>
        <source>About KAVELO Sonvex Editor</source>
        <translation>KAVELO Sonvex Editor について</translation>
    </message>
    <message>
        <source>Holds 2 sec.</source>
        <translation>2 秒間保持</translation>
    </message>
    <message>
        <source>Holds Until Clicked</source>
        <translation>クリックするまで保持</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英語</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>Set DoP DSD Playable Device</source>
        <translation>DoP で DSD を再生できるデバイスの設定</translation>
    </message>
    <message>
        <source>Repeat Play Mode</source>
        <translation>リピート再生モード</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>Sample</source>
        <translation>サンプル</translation>
    </message>
    <message>
        <source>Timecode</source>
        <translation>タイムコード</translation>
    </message>
    <message>
        <source>23.976F</source>
        <translation>23.976F</translation>
    </message>
    <message>
        <source>24F</source>
        <translation>24F</translation>
    </message>
    <message>
        <source>25F</source>
        <translation>25F</translation>
    </message>
    <message>
        <source>29.97DF</source>
        <translation>29.97DF</translation>
    </message>
    <message>
        <source>29.97NDF</source>
        <translation>29.97NDF</translation>
    </message>
    <message>
        <source>30DF</source>
        <translation>30DF</translation>
    </message>
    <message>
        <source>30NDF</source>
        <translation>30NDF</translation>
    </message>
    <message>
        <source>EQ HF Mode</source>
        <translation>EQ 高域モード</translation>
    </message>
    <message>
        <source>Device Setup</source>
        <translation>デバイス設定</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>50kHz</source>
        <translation>50kHz</translation>
    </message>
    <message>
        <source>150kHz</source>
        <translation>150kHz</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>読み込み</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>作成</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Insufficient Memory.</source>
        <translation>メモリが不足しています。</translation>
    </message>
    <message>
        <source>(Select Device...)</source>
        <translation>(デバイスを選択...)</translation>
    </message>
    <message>
        <source>(No Device)</source>
        <translation>(デバイスなし)</translation>
    </message>
    <message>
        <source>Parametric Equalizer - TRACK MASTER</source>
        <translation>パラメトリックイコライザー - マスター</translation>
    </message>
    <message>
        <source>MARK = </source>
        <translation>マーク = </translation>
    </message>
    <message>
        <source>File Not Opened</source>
        <translation>ファイルが開かれていません</translation>
    </message>
    <message>
        <source>Please open audio file.</source>
        <translation>オーディオファイルを開いてください。</translation>
    </message>
    <message>
        <source>Bounce failed.</source>
        <translation>ミックスダウンに失敗しました。</translation>
    </message>
    <message>
        <source>[Code = %1]</source>
        <translation>[コード = %1]</translation>
    </message>
    <message>
        <source>Bounce aborted.</source>
        <translation>ミックスダウンを中止しました。</translation>
    </message>
    <message>
        <source>Playback Failed</source>
        <translation>再生できません</translation>
    </message>
    <message>
        <source>Fade In = </source>
        <translation>フェードイン = </translation>
    </message>
    <message>
        <source>Fade Out = </source>
        <translation>フェードアウト = </translation>
    </message>
    <message>
        <source>In Point = </source>
        <translation>イン点 = </translation>
    </message>
    <message>
        <source>Out Point = </source>
        <translation>アウト点 = </translation>
    </message>
    <message>
        <source>In-Out = </source>
        <translation>イン～アウト = </translation>
    </message>
    <message>
        <source>Cannot Open</source>
        <translation>開けません</translation>
    </message>
    <message>
        <source>No PDF viewer could open the document. It is at:</source>
        <translation>PDF ビューアーで文書を開けませんでした。文書の場所:</translation>
    </message>
    <message>
        <source>Parametric Equalizer - TRACK </source>
        <translation>パラメトリックイコライザー - トラック </translation>
    </message>
    <message>
        <source>Please set Delay of Track </source>
        <translation>ディレイの設定 トラック </translation>
    </message>
    <message>
        <source>Delay Time[msec] of Track </source>
        <translation>ディレイ時間 [ms] トラック </translation>
    </message>
    <message>
        <source>Supported files (*.wav *.dsf *.dff);;All files (*.*)</source>
        <translation>対応ファイル (*.wav *.dsf *.dff);;すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Cannot open while exporting.</source>
        <translation>書き出し中は開けません。</translation>
    </message>
    <message>
        <source>Open Audio File</source>
        <translation>オーディオファイルを開く</translation>
    </message>
    <message>
        <source>Couldn&apos;t add the track.</source>
        <translation>トラックを追加できませんでした。</translation>
    </message>
    <message>
        <source>No more than %1 tracks can be loaded.</source>
        <translation>読み込めるトラックは %1 個までです。</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>読み込み中...</translation>
    </message>
    <message>
        <source>Loading </source>
        <translation>読み込み中 </translation>
    </message>
    <message>
        <source>Rebuilding to Stereo/Mono file...</source>
        <translation>ステレオ／モノラルのファイルを作成しています...</translation>
    </message>
    <message>
        <source>Sonvex Editor Project Files (*.adl)</source>
        <translation>Sonvex Editor プロジェクトファイル (*.adl)</translation>
    </message>
    <message>
        <source>Save Project File</source>
        <translation>プロジェクトファイルの保存</translation>
    </message>
    <message>
        <source>Could not write the project file.</source>
        <translation>プロジェクトファイルを書き込めませんでした。</translation>
    </message>
    <message>
        <source>Open Project File</source>
        <translation>プロジェクトファイルを開く</translation>
    </message>
    <message>
        <source>This is not a project file, or it lists no audio file.</source>
        <translation>プロジェクトファイルではないか、オーディオファイルが含まれていません。</translation>
    </message>
    <message>
        <source>The tracks could not be stopped. Please try again.</source>
        <translation>トラックを停止できませんでした。もう一度やり直してください。</translation>
    </message>
    <message>
        <source>Could not record.</source>
        <translation>録音できません</translation>
    </message>
    <message>
        <source>No recordable device is selected.</source>
        <translation>録音できるデバイスが選択されていません。</translation>
    </message>
    <message>
        <source>Could not create the file.
Please change the file name to record.</source>
        <translation>ファイルを作成できませんでした。
録音ファイル名を変更してください。</translation>
    </message>
    <message>
        <source>Writing File...</source>
        <translation>ファイルを書き込んでいます...</translation>
    </message>
    <message>
        <source>Writing system file...</source>
        <translation>システムファイルを書き込んでいます...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>停止しています...</translation>
    </message>
    <message>
        <source>Could not monitor.</source>
        <translation>モニターできません</translation>
    </message>
    <message>
        <source>No Recordable inputs in this device.
Please select recordable audio device.</source>
        <translation>このデバイスには録音できる入力がありません。
録音できるオーディオデバイスを選んでください。</translation>
    </message>
    <message>
        <source>No Recordable Buffer Applied.
Please select recordable audio device.</source>
        <translation>録音用のバッファーを確保できません。
録音できるオーディオデバイスを選んでください。</translation>
    </message>
    <message>
        <source>Audio Device is Offline</source>
        <translation>オーディオデバイスがオフラインです</translation>
    </message>
    <message>
        <source>Selected audio device goes offline.</source>
        <translation>選択したオーディオデバイスがオフラインになりました。</translation>
    </message>
    <message>
        <source>The audio buffer size has been changed.
Reconnected.</source>
        <translation>オーディオバッファーのサイズが変更されました。
再接続しました。</translation>
    </message>
    <message>
        <source>Couldn&apos;t add the track. (</source>
        <translation>トラックを追加できませんでした。(</translation>
    </message>
    <message>
        <source>The only track cannot be deleted.</source>
        <translation>トラックが 1 つしかないため削除できません。</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Deleting Track</source>
        <translation>トラック </translation>
    </message>
    <message>
        <source>.
Are you sure?</source>
        <translation> を削除します。
よろしいですか？</translation>
    </message>
    <message>
        <source>Audio Device Not Selected</source>
        <translation>オーディオデバイスが選択されていません</translation>
    </message>
    <message>
        <source>Please select audio device.</source>
        <translation>オーディオデバイスを選んでください。</translation>
    </message>
    <message>
        <source>Please connect active audio device.</source>
        <translation>使用できるオーディオデバイスを接続してください。</translation>
    </message>
    <message>
        <source>Insufficient memory.</source>
        <translation>メモリが不足しています。</translation>
    </message>
    <message>
        <source>Write file failed.
It seems that no disk space left.
Please free up disk space.</source>
        <translation>ファイルの書き込みに失敗しました。
ディスクの空き容量が不足しているようです。
空き容量を確保してください。</translation>
    </message>
    <message>
        <source>Unsupported audio file.</source>
        <translation>対応していないオーディオファイルです。</translation>
    </message>
    <message>
        <source>Convert format failed.</source>
        <translation>フォーマットの変換に失敗しました。</translation>
    </message>
    <message>
        <source>Write file failed.</source>
        <translation>ファイルの書き込みに失敗しました。</translation>
    </message>
    <message>
        <source>Export failed.</source>
        <translation>書き出しに失敗しました。</translation>
    </message>
    <message>
        <source>Read file failed.</source>
        <translation>ファイルの読み込みに失敗しました。</translation>
    </message>
    <message>
        <source>Create file failid.</source>
        <translation>ファイルの作成に失敗しました。</translation>
    </message>
    <message>
        <source>File not opened.</source>
        <translation>ファイルが開かれていません。</translation>
    </message>
    <message>
        <source>Open file failed.</source>
        <translation>ファイルを開けませんでした。</translation>
    </message>
    <message>
        <source>Unexpected failure.</source>
        <translation>予期しないエラーが発生しました。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Cannot Open</source>
        <translation>開けません</translation>
    </message>
    <message>
        <source>Unsupported sampling frequency.</source>
        <translation>対応していないサンプリング周波数です。</translation>
    </message>
    <message>
        <source>Unsupported audio file.</source>
        <translation>対応していないオーディオファイルです。</translation>
    </message>
</context>
<context>
    <name>chEditStrip</name>
    <message>
        <source>Editing Volume Graph</source>
        <translation>ボリュームグラフの編集</translation>
    </message>
</context>
<context>
    <name>cheditstrip2</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Hide Track</source>
        <translation>トラックを隠す</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Insufficient Memory.</source>
        <translation>メモリが不足しています。</translation>
    </message>
    <message>
        <source>Couldn&apos;t add the region.</source>
        <translation>リージョンを追加できませんでした。</translation>
    </message>
</context>
<context>
    <name>chstrip</name>
    <message>
        <source>chStrip</source>
        <translation>chStrip</translation>
    </message>
    <message>
        <source>C</source>
        <translation>C</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>θ=</source>
        <translation>θ=</translation>
    </message>
    <message>
        <source>f=</source>
        <translation>f=</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
</context>
<context>
    <name>contextWaveArea</name>
    <message>
        <source>Delete Track</source>
        <translation>トラックを削除</translation>
    </message>
</context>
<context>
    <name>dialogLicenses</name>
    <message>
        <source>Licenses</source>
        <translation>ライセンス</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>editTimelineBar</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>00:00:00.00</source>
        <translation>00:00:00.00</translation>
    </message>
</context>
<context>
    <name>editTimelineScroll</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
</context>
<context>
    <name>editTransport</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>00:00:00.00</source>
        <translation>00:00:00.00</translation>
    </message>
</context>
<context>
    <name>editWindow</name>
    <message>
        <source>TimeLine Edit</source>
        <translation>タイムライン編集</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>ツール</translation>
    </message>
</context>
<context>
    <name>fxstrip</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>EFFECT</source>
        <translation>エフェクト</translation>
    </message>
</context>
<context>
    <name>masterstrip</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>EQ</translation>
    </message>
    <message>
        <source>MASTER</source>
        <translation>マスター</translation>
    </message>
</context>
<context>
    <name>mixer</name>
    <message>
        <source>Mixer</source>
        <translation>ミキサー</translation>
    </message>
</context>
<context>
    <name>reverbPanel</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>80m</source>
        <translation>80m</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>リセット</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>5m</source>
        <translation>5m</translation>
    </message>
    <message>
        <source>Depth from source point</source>
        <translation>音源からの奥行き</translation>
    </message>
    <message>
        <source>10m</source>
        <translation>10m</translation>
    </message>
    <message>
        <source>Behind from Listening Point</source>
        <translation>受音点からの後方距離</translation>
    </message>
    <message>
        <source>Type :</source>
        <translation>タイプ :</translation>
    </message>
    <message>
        <source>Pre Delay :</source>
        <translation>プリディレイ :</translation>
    </message>
    <message>
        <source>15</source>
        <translation>15</translation>
    </message>
    <message>
        <source>Early Reflection Time :</source>
        <translation>初期反射時間 :</translation>
    </message>
    <message>
        <source>150</source>
        <translation>150</translation>
    </message>
    <message>
        <source>Density :</source>
        <translation>密度 :</translation>
    </message>
    <message>
        <source>100</source>
        <translation>100</translation>
    </message>
    <message>
        <source>High Dump :</source>
        <translation>高域減衰 :</translation>
    </message>
    <message>
        <source>21</source>
        <translation>21</translation>
    </message>
    <message>
        <source>Reverb Time :</source>
        <translation>残響時間 :</translation>
    </message>
    <message>
        <source>3200</source>
        <translation>3200</translation>
    </message>
    <message>
        <source>35</source>
        <translation>35</translation>
    </message>
    <message>
        <source>Early Reflection</source>
        <translation>初期反射</translation>
    </message>
    <message>
        <source>50</source>
        <translation>50</translation>
    </message>
    <message>
        <source>Use IR</source>
        <translation>IR を使用</translation>
    </message>
    <message>
        <source>Comb Filter</source>
        <translation>コムフィルター</translation>
    </message>
    <message>
        <source>All Pass Filter</source>
        <translation>オールパス</translation>
    </message>
    <message>
        <source>55</source>
        <translation>55</translation>
    </message>
    <message>
        <source>Load IR</source>
        <translation>IR 読み込み</translation>
    </message>
    <message>
        <source>Comb1</source>
        <translation>Comb1</translation>
    </message>
    <message>
        <source>5724</source>
        <translation>5724</translation>
    </message>
    <message>
        <source>2809</source>
        <translation>2809</translation>
    </message>
    <message>
        <source>Comb2</source>
        <translation>Comb2</translation>
    </message>
    <message>
        <source>5139</source>
        <translation>5139</translation>
    </message>
    <message>
        <source>1330</source>
        <translation>1330</translation>
    </message>
    <message>
        <source>Comb3</source>
        <translation>Comb3</translation>
    </message>
    <message>
        <source>4910</source>
        <translation>4910</translation>
    </message>
    <message>
        <source>2153</source>
        <translation>2153</translation>
    </message>
    <message>
        <source>Comb4</source>
        <translation>Comb4</translation>
    </message>
    <message>
        <source>4129</source>
        <translation>4129</translation>
    </message>
    <message>
        <source>1753</source>
        <translation>1753</translation>
    </message>
    <message>
        <source>Comb5</source>
        <translation>Comb5</translation>
    </message>
    <message>
        <source>3625</source>
        <translation>3625</translation>
    </message>
    <message>
        <source>549</source>
        <translation>549</translation>
    </message>
    <message>
        <source>Comb6</source>
        <translation>Comb6</translation>
    </message>
    <message>
        <source>2824</source>
        <translation>2824</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>APF1</source>
        <translation>APF1</translation>
    </message>
    <message>
        <source>857</source>
        <translation>857</translation>
    </message>
    <message>
        <source>APF2</source>
        <translation>APF2</translation>
    </message>
    <message>
        <source>1044</source>
        <translation>1044</translation>
    </message>
    <message>
        <source>ER1(PreDelay)</source>
        <translation>ER1(PreDelay)</translation>
    </message>
    <message>
        <source>0.8</source>
        <translation>0.8</translation>
    </message>
    <message>
        <source>12000</source>
        <translation>12000</translation>
    </message>
    <message>
        <source>ER2(SideL1)</source>
        <translation>ER2(SideL1)</translation>
    </message>
    <message>
        <source>0.6</source>
        <translation>0.6</translation>
    </message>
    <message>
        <source>8000</source>
        <translation>8000</translation>
    </message>
    <message>
        <source>45</source>
        <translation>45</translation>
    </message>
    <message>
        <source>ER3(SideR1)</source>
        <translation>ER3(SideR1)</translation>
    </message>
    <message>
        <source>0.61</source>
        <translation>0.61</translation>
    </message>
    <message>
        <source>7500</source>
        <translation>7500</translation>
    </message>
    <message>
        <source>51</source>
        <translation>51</translation>
    </message>
    <message>
        <source>ER4(Ceiling1)</source>
        <translation>ER4(Ceiling1)</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0.5</translation>
    </message>
    <message>
        <source>5000</source>
        <translation>5000</translation>
    </message>
    <message>
        <source>31</source>
        <translation>31</translation>
    </message>
    <message>
        <source>ER5(StageW1)</source>
        <translation>ER5(StageW1)</translation>
    </message>
    <message>
        <source>0.4</source>
        <translation>0.4</translation>
    </message>
    <message>
        <source>4000</source>
        <translation>4000</translation>
    </message>
    <message>
        <source>ER6(Behind1)</source>
        <translation>ER6(Behind1)</translation>
    </message>
    <message>
        <source>0.38</source>
        <translation>0.38</translation>
    </message>
    <message>
        <source>3000</source>
        <translation>3000</translation>
    </message>
    <message>
        <source>ER7(SideLBehind)</source>
        <translation>ER7(SideLBehind)</translation>
    </message>
    <message>
        <source>0.3</source>
        <translation>0.3</translation>
    </message>
    <message>
        <source>2400</source>
        <translation>2400</translation>
    </message>
    <message>
        <source>ER8(SideRBehind)</source>
        <translation>ER8(SideRBehind)</translation>
    </message>
    <message>
        <source>ER9(SideL-&gt;R)</source>
        <translation>ER9(SideL-&gt;R)</translation>
    </message>
    <message>
        <source>0.36</source>
        <translation>0.36</translation>
    </message>
    <message>
        <source>ER10(SideR-&gt;L)</source>
        <translation>ER10(SideR-&gt;L)</translation>
    </message>
    <message>
        <source>0.35</source>
        <translation>0.35</translation>
    </message>
    <message>
        <source>7700</source>
        <translation>7700</translation>
    </message>
    <message>
        <source>Open IR-Audio File</source>
        <translation>IR オーディオファイルを開く</translation>
    </message>
    <message>
        <source>Supported files (*.wav);;All files (*.*)</source>
        <translation>対応ファイル (*.wav);;すべてのファイル (*.*)</translation>
    </message>
</context>
<context>
    <name>snxSplashScreen</name>
    <message>
        <source>Version </source>
        <translation>バージョン </translation>
    </message>
    <message>
        <source> Build </source>
        <translation> ビルド </translation>
    </message>
</context>
</TS>
