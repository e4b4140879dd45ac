<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>AppView</name>
    <message>
        <source>Resume Game</source>
        <translation>繼續遊戲</translation>
    </message>
    <message>
        <source>Quit Game</source>
        <translation>結束遊戲</translation>
    </message>
    <message>
        <source>Launch Game</source>
        <translation>啟動遊戲</translation>
    </message>
    <message>
        <source>Direct Launch</source>
        <translation>直接啟動</translation>
    </message>
    <message>
        <source>Launch this app immediately when the host is selected, bypassing the app selection grid.</source>
        <translation>選擇主機時立即啟動此應用程式，略過應用程式選擇格狀檢視。</translation>
    </message>
    <message>
        <source>Hide Game</source>
        <translation>隱藏遊戲</translation>
    </message>
    <message>
        <source>Hide this game from the app grid. To access hidden games, right-click on the host and choose %1.</source>
        <translation>在應用程式格狀檢視中隱藏此遊戲。若要存取隱藏的遊戲，請在主機上按一下滑鼠右鍵並選擇%1。</translation>
    </message>
    <message>
        <source>View All Apps</source>
        <translation>檢視所有應用程式</translation>
    </message>
    <message>
        <source>This computer doesn&apos;t seem to have any applications or some applications are hidden</source>
        <translation>這台電腦似乎沒有任何應用程式，或部分應用程式已被隱藏</translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation>確定要結束 %1 嗎？所有未儲存的進度都將遺失。</translation>
    </message>
</context>
<context>
    <name>CliPair</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>正在建立與電腦的連線...</translation>
    </message>
    <message>
        <source>Pairing... Please enter &apos;%1&apos; on %2.</source>
        <translation>正在配對... 請在 %2 上輸入「%1」。</translation>
    </message>
    <message>
        <source>Pairing completed successfully</source>
        <translation>配對成功完成</translation>
    </message>
</context>
<context>
    <name>CliQuitStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>正在建立與電腦的連線...</translation>
    </message>
    <message>
        <source>Quitting app...</source>
        <translation>正在結束應用程式...</translation>
    </message>
</context>
<context>
    <name>CliStartStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>正在建立與電腦的連線...</translation>
    </message>
    <message>
        <source>Loading app list...</source>
        <translation>正在載入應用程式清單...</translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation>確定要結束 %1 嗎？所有未儲存的進度都將遺失。</translation>
    </message>
</context>
<context>
    <name>GamepadMapper</name>
    <message>
        <source>Gamepad Mapping</source>
        <translation>手把對應</translation>
    </message>
</context>
<context>
    <name>QuitSegue</name>
    <message>
        <source>Quitting %1...</source>
        <translation>正在結束 %1...</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Basic Settings</source>
        <translation>基本設定</translation>
    </message>
    <message>
        <source>Resolution and FPS</source>
        <translation>解析度和影格率</translation>
    </message>
    <message>
        <source>Setting values too high for your PC or network connection may cause lag, stuttering, or errors.</source>
        <translation>設定的值超出電腦或網路連線的負荷時，可能導致延遲、卡頓或錯誤。</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自訂</translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation>%1 FPS</translation>
    </message>
    <message>
        <source>Custom (%1 FPS)</source>
        <translation>自訂 (%1 FPS)</translation>
    </message>
    <message>
        <source>Video bitrate:</source>
        <translation>視訊位元速率：</translation>
    </message>
    <message>
        <source>Lower the bitrate on slower connections. Raise the bitrate to increase image quality.</source>
        <translation>網路較慢時請降低位元速率。提高位元速率可改善畫質。</translation>
    </message>
    <message>
        <source>Video bitrate: %1 Mbps</source>
        <translation>視訊位元速率：%1 Mbps</translation>
    </message>
    <message>
        <source>Use Default (%1 Mbps)</source>
        <translation>使用預設值 (%1 Mbps)</translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation>顯示模式</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>全螢幕</translation>
    </message>
    <message>
        <source>Borderless windowed</source>
        <translation>無邊框視窗</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>視窗</translation>
    </message>
    <message>
        <source>(Recommended)</source>
        <translation>（建議）</translation>
    </message>
    <message>
        <source>Fullscreen generally provides the best performance, but borderless windowed may work better with features like macOS Spaces, Alt+Tab, screenshot tools, on-screen overlays, etc.</source>
        <translation>全螢幕通常效能最好，但無邊框視窗與 macOS 的 Spaces、Alt+Tab、截圖工具、螢幕疊加層等功能搭配得更好。</translation>
    </message>
    <message>
        <source>V-Sync</source>
        <translation>垂直同步</translation>
    </message>
    <message>
        <source>Disabling V-Sync allows sub-frame rendering latency, but it can display visible tearing</source>
        <translation>關閉垂直同步可使算圖延遲低於一個影格，但畫面可能出現明顯撕裂</translation>
    </message>
    <message>
        <source>Frame pacing</source>
        <translation>影格節奏平滑</translation>
    </message>
    <message>
        <source>Frame pacing reduces micro-stutter by delaying frames that come in too early</source>
        <translation>影格節奏平滑會延後過早到達的影格，以減少微卡頓</translation>
    </message>
    <message>
        <source>Enable HDR</source>
        <translation>啟用 HDR</translation>
    </message>
    <message>
        <source>The stream will be HDR-capable, but some games may require an HDR monitor on your host PC to enable HDR mode.</source>
        <translation>串流將支援 HDR，但部分遊戲需要主機電腦連接 HDR 顯示器才能開啟 HDR 模式。</translation>
    </message>
    <message>
        <source>HDR streaming is not supported on this PC.</source>
        <translation>此電腦不支援 HDR 串流。</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>音訊設定</translation>
    </message>
    <message>
        <source>Audio configuration</source>
        <translation>音訊配置</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>立體聲</translation>
    </message>
    <message>
        <source>5.1 surround sound</source>
        <translation>5.1 環繞音效</translation>
    </message>
    <message>
        <source>7.1 surround sound</source>
        <translation>7.1 環繞音效</translation>
    </message>
    <message>
        <source>Mute host PC speakers while streaming</source>
        <translation>串流時將主機電腦的喇叭靜音</translation>
    </message>
    <message>
        <source>You must restart any game currently in progress for this setting to take effect</source>
        <translation>正在執行的遊戲需要重新啟動，此設定才會生效</translation>
    </message>
    <message>
        <source>Mute audio stream when Tidewatch is not the active window</source>
        <translation>Tidewatch 不是作用中視窗時將音訊串流靜音</translation>
    </message>
    <message>
        <source>Mutes Tidewatch&apos;s audio when you Alt+Tab out of the stream or click on a different window.</source>
        <translation>當你用 Alt+Tab 切出串流或點選其他視窗時，將 Tidewatch 的聲音靜音。</translation>
    </message>
    <message>
        <source>Host Settings</source>
        <translation>主機設定</translation>
    </message>
    <message>
        <source>Optimize game settings for streaming</source>
        <translation>最佳化遊戲設定以適合串流</translation>
    </message>
    <message>
        <source>Quit app on host PC after ending stream</source>
        <translation>結束串流後結束主機電腦上的應用程式</translation>
    </message>
    <message>
        <source>This will close the app or game you are streaming when you end your stream. You will lose any unsaved progress!</source>
        <translation>結束串流時將關閉正在串流的應用程式或遊戲。未儲存的進度將會遺失！</translation>
    </message>
    <message>
        <source>UI Settings</source>
        <translation>介面設定</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>GUI display mode</source>
        <translation>介面顯示模式</translation>
    </message>
    <message>
        <source>Maximized</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Show connection quality warnings</source>
        <translation>顯示連線品質警告</translation>
    </message>
    <message>
        <source>Show configuration warnings</source>
        <translation>顯示配置警告</translation>
    </message>
    <message>
        <source>Discord Rich Presence integration</source>
        <translation>Discord 動態狀態整合</translation>
    </message>
    <message>
        <source>Updates your Discord status to display the name of the game you&apos;re streaming.</source>
        <translation>在你的 Discord 狀態中顯示正在串流的遊戲名稱。</translation>
    </message>
    <message>
        <source>Keep the display awake while streaming</source>
        <translation>串流時保持顯示器常亮</translation>
    </message>
    <message>
        <source>Prevents the screensaver from starting or the display from going to sleep while streaming.</source>
        <translation>串流時防止螢幕保護程式啟動或顯示器進入睡眠。</translation>
    </message>
    <message>
        <source>Input Settings</source>
        <translation>輸入設定</translation>
    </message>
    <message>
        <source>Optimize mouse for remote desktop instead of games</source>
        <translation>針對遠端桌面而非遊戲最佳化滑鼠</translation>
    </message>
    <message>
        <source>This enables seamless mouse control without capturing the client&apos;s mouse cursor. It is ideal for remote desktop usage but will not work in most games.</source>
        <translation>這樣可以無縫控制滑鼠，而不擷取本機的滑鼠游標。適合遠端桌面使用，但在大多數遊戲中無效。</translation>
    </message>
    <message>
        <source>You can toggle this while streaming using Ctrl+Alt+Shift+M.</source>
        <translation>串流時可以用 Ctrl+Alt+Shift+M 切換。</translation>
    </message>
    <message>
        <source>NOTE: Due to a bug in GeForce Experience, this option may not work properly if your host PC has multiple monitors.</source>
        <translation>注意：由於 GeForce Experience 的缺陷，主機電腦連接多台顯示器時此選項可能無法正常運作。</translation>
    </message>
    <message>
        <source>Capture system keyboard shortcuts</source>
        <translation>擷取系統鍵盤快速鍵</translation>
    </message>
    <message>
        <source>This enables the capture of system-wide keyboard shortcuts like Alt+Tab that would normally be handled by the client OS while streaming.</source>
        <translation>串流時擷取 Alt+Tab 等通常由本機作業系統處理的系統層級鍵盤快速鍵。</translation>
    </message>
    <message>
        <source>NOTE: Certain keyboard shortcuts like Ctrl+Alt+Del on Windows cannot be intercepted by any application, including Tidewatch.</source>
        <translation>注意：某些鍵盤快速鍵（例如 Windows 上的 Ctrl+Alt+Del）無法被任何應用程式攔截，Tidewatch 也不例外。</translation>
    </message>
    <message>
        <source>in fullscreen</source>
        <translation>全螢幕時</translation>
    </message>
    <message>
        <source>always</source>
        <translation>一律</translation>
    </message>
    <message>
        <source>Use touchscreen as a virtual trackpad</source>
        <translation>將觸控螢幕用作虛擬觸控板</translation>
    </message>
    <message>
        <source>When checked, the touchscreen acts like a trackpad. When unchecked, the touchscreen will directly control the mouse pointer.</source>
        <translation>勾選時，觸控螢幕的行為類似觸控板；不勾選時，觸控螢幕直接控制滑鼠游標。</translation>
    </message>
    <message>
        <source>Swap left and right mouse buttons</source>
        <translation>交換滑鼠左右鍵</translation>
    </message>
    <message>
        <source>Reverse mouse scrolling direction</source>
        <translation>反轉滑鼠捲動方向</translation>
    </message>
    <message>
        <source>Gamepad Settings</source>
        <translation>控制器設定</translation>
    </message>
    <message>
        <source>Swap A/B and X/Y gamepad buttons</source>
        <translation>交換控制器的 A/B 和 X/Y 按鈕</translation>
    </message>
    <message>
        <source>This switches gamepads into a Nintendo-style button layout</source>
        <translation>將控制器切換為任天堂式的按鈕配置</translation>
    </message>
    <message>
        <source>Force gamepad #1 always connected</source>
        <translation>強制 1 號控制器一律連線</translation>
    </message>
    <message>
        <source>Forces a single gamepad to always stay connected to the host, even if no gamepads are actually connected to this PC.</source>
        <translation>強制一個控制器一律與主機保持連線，即使這台電腦實際上沒有連接任何控制器。</translation>
    </message>
    <message>
        <source>Only enable this option when streaming a game that doesn&apos;t support gamepads being connected after startup.</source>
        <translation>僅在串流的遊戲不支援啟動後再連接控制器時啟用此選項。</translation>
    </message>
    <message>
        <source>Enable mouse control with gamepads by holding the &apos;Start&apos; button</source>
        <translation>按住「Start」鍵時用控制器操控滑鼠</translation>
    </message>
    <message>
        <source>Process gamepad input when Tidewatch is in the background</source>
        <translation>Tidewatch 在背景時仍處理控制器輸入</translation>
    </message>
    <message>
        <source>Allows Tidewatch to capture gamepad inputs even if it&apos;s not the current window in focus</source>
        <translation>允許 Tidewatch 在不是目前焦點視窗時也擷取控制器輸入</translation>
    </message>
    <message>
        <source>Advanced Settings</source>
        <translation>進階設定</translation>
    </message>
    <message>
        <source>Video decoder</source>
        <translation>視訊解碼器</translation>
    </message>
    <message>
        <source>Automatic (Recommended)</source>
        <translation>自動（建議）</translation>
    </message>
    <message>
        <source>Force software decoding</source>
        <translation>強制軟體解碼</translation>
    </message>
    <message>
        <source>Force hardware decoding</source>
        <translation>強制硬體解碼</translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation>視訊編碼</translation>
    </message>
    <message>
        <source>H.264</source>
        <translation>H.264</translation>
    </message>
    <message>
        <source>HEVC (H.265)</source>
        <translation>HEVC (H.265)</translation>
    </message>
    <message>
        <source>AV1</source>
        <translation>AV1</translation>
    </message>
    <message>
        <source>Renderer</source>
        <translation>算圖器</translation>
    </message>
    <message>
        <source>Enable YUV 4:4:4</source>
        <translation>啟用 YUV 4:4:4</translation>
    </message>
    <message>
        <source>Good for streaming desktop and text-heavy games, but not recommended for fast-paced games.</source>
        <translation>適合串流桌面和文字較多的遊戲，但不建議用於快節奏遊戲。</translation>
    </message>
    <message>
        <source>Unlock bitrate limit (Experimental)</source>
        <translation>解除位元速率限制（實驗性）</translation>
    </message>
    <message>
        <source>This unlocks extremely high video bitrates for use with Sunshine hosts. It should only be used when streaming over an Ethernet LAN connection.</source>
        <translation>為 Sunshine 主機解鎖極高的視訊位元速率。僅應在透過有線區域網路串流時使用。</translation>
    </message>
    <message>
        <source>Automatically find PCs on the local network (Recommended)</source>
        <translation>自動尋找區域網路中的電腦（建議）</translation>
    </message>
    <message>
        <source>Automatically detect blocked connections (Recommended)</source>
        <translation>自動偵測被封鎖的連線（建議）</translation>
    </message>
    <message>
        <source>Show performance stats while streaming</source>
        <translation>串流時顯示效能統計</translation>
    </message>
    <message>
        <source>Display real-time stream performance information while streaming.</source>
        <translation>串流時即時顯示串流效能資訊。</translation>
    </message>
    <message>
        <source>You can toggle it at any time while streaming using Ctrl+Alt+Shift+S or Select+L1+R1+X.</source>
        <translation>串流時可隨時用 Ctrl+Alt+Shift+S 或 Select+L1+R1+X 切換。</translation>
    </message>
    <message>
        <source>The performance overlay is not supported on Steam Link or Raspberry Pi.</source>
        <translation>Steam Link 和樹莓派不支援效能疊加層。</translation>
    </message>
    <message>
        <source>Custom resolutions are not officially supported by GeForce Experience, so it will not set your host display resolution. You will need to set it manually while in game.</source>
        <translation>GeForce Experience 未正式支援自訂解析度，因此不會設定主機的顯示解析度。你需要在遊戲中手動設定。</translation>
    </message>
    <message>
        <source>Resolutions that are not supported by your client or host PC may cause streaming errors.</source>
        <translation>本機或主機電腦不支援的解析度可能導致串流錯誤。</translation>
    </message>
    <message>
        <source>Enter a custom resolution:</source>
        <translation>輸入自訂解析度：</translation>
    </message>
    <message>
        <source>Enter a custom frame rate:</source>
        <translation>輸入自訂影格率：</translation>
    </message>
</context>
<context>
    <name>StreamSegue</name>
    <message>
        <source>Resuming %1...</source>
        <translation>正在繼續 %1...</translation>
    </message>
    <message>
        <source>Starting %1...</source>
        <translation>正在啟動 %1...</translation>
    </message>
    <message>
        <source>Starting %1 failed: Error %2</source>
        <translation>啟動 %1 失敗：錯誤 %2</translation>
    </message>
    <message>
        <source>Check your firewall and port forwarding rules for port(s): %1</source>
        <translation>請檢查下列連接埠的防火牆與連接埠轉送規則：%1</translation>
    </message>
    <message>
        <source>This PC&apos;s Internet connection is blocking Tidewatch. Streaming over the Internet may not work while connected to this network.</source>
        <translation>這台電腦的網際網路連線封鎖了 Tidewatch。連線到此網路時，透過網際網路串流可能無法運作。</translation>
    </message>
    <message>
        <source>Tip:</source>
        <translation>提示：</translation>
    </message>
    <message>
        <source>Press %1 to disconnect your session</source>
        <translation>按 %1 中斷工作階段</translation>
    </message>
</context>
</TS>
