<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>AppView</name>
    <message>
        <source>Resume Game</source>
        <translation>继续游戏</translation>
    </message>
    <message>
        <source>Quit Game</source>
        <translation>退出游戏</translation>
    </message>
    <message>
        <source>Launch Game</source>
        <translation>启动游戏</translation>
    </message>
    <message>
        <source>Direct Launch</source>
        <translation>直接启动</translation>
    </message>
    <message>
        <source>Launch this app immediately when the host is selected, bypassing the app selection grid.</source>
        <translation>选择主机时立即启动此应用，跳过应用选择网格。</translation>
    </message>
    <message>
        <source>Hide Game</source>
        <translation>隐藏游戏</translation>
    </message>
    <message>
        <source>Hide this game from the app grid. To access hidden games, right-click on the host and choose %1.</source>
        <translation>在应用网格中隐藏此游戏。要访问隐藏的游戏，请右键单击主机并选择%1。</translation>
    </message>
    <message>
        <source>View All Apps</source>
        <translation>查看全部应用</translation>
    </message>
    <message>
        <source>This computer doesn&apos;t seem to have any applications or some applications are hidden</source>
        <translation>这台电脑似乎没有任何应用，或者部分应用已被隐藏</translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation>确定要退出 %1 吗？所有未保存的进度都将丢失。</translation>
    </message>
</context>
<context>
    <name>CliPair</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>正在建立与电脑的连接...</translation>
    </message>
    <message>
        <source>Pairing... Please enter &apos;%1&apos; on %2.</source>
        <translation>正在配对... 请在 %2 上输入“%1”。</translation>
    </message>
    <message>
        <source>Pairing completed successfully</source>
        <translation>配对成功完成</translation>
    </message>
</context>
<context>
    <name>CliQuitStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>正在建立与电脑的连接...</translation>
    </message>
    <message>
        <source>Quitting app...</source>
        <translation>正在退出应用...</translation>
    </message>
</context>
<context>
    <name>CliStartStreamSegue</name>
    <message>
        <source>Establishing connection to PC...</source>
        <translation>正在建立与电脑的连接...</translation>
    </message>
    <message>
        <source>Loading app list...</source>
        <translation>正在加载应用列表...</translation>
    </message>
    <message>
        <source>Are you sure you want to quit %1? Any unsaved progress will be lost.</source>
        <translation>确定要退出 %1 吗？所有未保存的进度都将丢失。</translation>
    </message>
</context>
<context>
    <name>GamepadMapper</name>
    <message>
        <source>Gamepad Mapping</source>
        <translation>手柄映射</translation>
    </message>
</context>
<context>
    <name>QuitSegue</name>
    <message>
        <source>Quitting %1...</source>
        <translation>正在退出 %1...</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Basic Settings</source>
        <translation>基本设置</translation>
    </message>
    <message>
        <source>Resolution and FPS</source>
        <translation>分辨率和帧率</translation>
    </message>
    <message>
        <source>Setting values too high for your PC or network connection may cause lag, stuttering, or errors.</source>
        <translation>设置的值超出电脑或网络连接的承受能力时，可能导致延迟、卡顿或错误。</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>%1 FPS</source>
        <translation>%1 FPS</translation>
    </message>
    <message>
        <source>Custom (%1 FPS)</source>
        <translation>自定义 (%1 FPS)</translation>
    </message>
    <message>
        <source>Video bitrate:</source>
        <translation>视频码率：</translation>
    </message>
    <message>
        <source>Lower the bitrate on slower connections. Raise the bitrate to increase image quality.</source>
        <translation>网络较慢时请降低码率。提高码率可改善画质。</translation>
    </message>
    <message>
        <source>Video bitrate: %1 Mbps</source>
        <translation>视频码率：%1 Mbps</translation>
    </message>
    <message>
        <source>Use Default (%1 Mbps)</source>
        <translation>使用默认值 (%1 Mbps)</translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation>显示模式</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Borderless windowed</source>
        <translation>无边框窗口</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>(Recommended)</source>
        <translation>（推荐）</translation>
    </message>
    <message>
        <source>Fullscreen generally provides the best performance, but borderless windowed may work better with features like macOS Spaces, Alt+Tab, screenshot tools, on-screen overlays, etc.</source>
        <translation>全屏通常性能最好，但无边框窗口与 macOS 调度中心、Alt+Tab、截图工具、屏幕叠加层等功能配合得更好。</translation>
    </message>
    <message>
        <source>V-Sync</source>
        <translation>垂直同步</translation>
    </message>
    <message>
        <source>Disabling V-Sync allows sub-frame rendering latency, but it can display visible tearing</source>
        <translation>关闭垂直同步可使渲染延迟低于一帧，但画面可能出现明显撕裂</translation>
    </message>
    <message>
        <source>Frame pacing</source>
        <translation>帧速率平滑</translation>
    </message>
    <message>
        <source>Frame pacing reduces micro-stutter by delaying frames that come in too early</source>
        <translation>帧速率平滑会延后过早到达的帧，以减少微卡顿</translation>
    </message>
    <message>
        <source>Enable HDR</source>
        <translation>启用 HDR</translation>
    </message>
    <message>
        <source>The stream will be HDR-capable, but some games may require an HDR monitor on your host PC to enable HDR mode.</source>
        <translation>串流将支持 HDR，但部分游戏需要主机电脑连接 HDR 显示器才能开启 HDR 模式。</translation>
    </message>
    <message>
        <source>HDR streaming is not supported on this PC.</source>
        <translation>此电脑不支持 HDR 串流。</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>音频设置</translation>
    </message>
    <message>
        <source>Audio configuration</source>
        <translation>音频配置</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>立体声</translation>
    </message>
    <message>
        <source>5.1 surround sound</source>
        <translation>5.1 环绕声</translation>
    </message>
    <message>
        <source>7.1 surround sound</source>
        <translation>7.1 环绕声</translation>
    </message>
    <message>
        <source>Mute host PC speakers while streaming</source>
        <translation>串流时将主机电脑的扬声器静音</translation>
    </message>
    <message>
        <source>You must restart any game currently in progress for this setting to take effect</source>
        <translation>正在运行的游戏需要重新启动，此设置才会生效</translation>
    </message>
    <message>
        <source>Mute audio stream when Tidewatch is not the active window</source>
        <translation>Tidewatch 不是活动窗口时将音频串流静音</translation>
    </message>
    <message>
        <source>Mutes Tidewatch&apos;s audio when you Alt+Tab out of the stream or click on a different window.</source>
        <translation>当你用 Alt+Tab 切出串流或点击其他窗口时，将 Tidewatch 的声音静音。</translation>
    </message>
    <message>
        <source>Host Settings</source>
        <translation>主机设置</translation>
    </message>
    <message>
        <source>Optimize game settings for streaming</source>
        <translation>优化游戏设置以适合串流</translation>
    </message>
    <message>
        <source>Quit app on host PC after ending stream</source>
        <translation>结束串流后退出主机电脑上的应用</translation>
    </message>
    <message>
        <source>This will close the app or game you are streaming when you end your stream. You will lose any unsaved progress!</source>
        <translation>结束串流时将关闭正在串流的应用或游戏。未保存的进度将会丢失！</translation>
    </message>
    <message>
        <source>UI Settings</source>
        <translation>界面设置</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>GUI display mode</source>
        <translation>界面显示模式</translation>
    </message>
    <message>
        <source>Maximized</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Show connection quality warnings</source>
        <translation>显示连接质量警告</translation>
    </message>
    <message>
        <source>Show configuration warnings</source>
        <translation>显示配置警告</translation>
    </message>
    <message>
        <source>Discord Rich Presence integration</source>
        <translation>Discord 动态状态集成</translation>
    </message>
    <message>
        <source>Updates your Discord status to display the name of the game you&apos;re streaming.</source>
        <translation>在你的 Discord 状态中显示正在串流的游戏名称。</translation>
    </message>
    <message>
        <source>Keep the display awake while streaming</source>
        <translation>串流时保持显示器常亮</translation>
    </message>
    <message>
        <source>Prevents the screensaver from starting or the display from going to sleep while streaming.</source>
        <translation>串流时阻止屏幕保护程序启动或显示器进入睡眠。</translation>
    </message>
    <message>
        <source>Input Settings</source>
        <translation>输入设置</translation>
    </message>
    <message>
        <source>Optimize mouse for remote desktop instead of games</source>
        <translation>针对远程桌面而非游戏优化鼠标</translation>
    </message>
    <message>
        <source>This enables seamless mouse control without capturing the client&apos;s mouse cursor. It is ideal for remote desktop usage but will not work in most games.</source>
        <translation>这样可以无缝控制鼠标，而不捕获本机的鼠标指针。适合远程桌面使用，但在大多数游戏中无效。</translation>
    </message>
    <message>
        <source>You can toggle this while streaming using Ctrl+Alt+Shift+M.</source>
        <translation>串流时可以用 Ctrl+Alt+Shift+M 切换。</translation>
    </message>
    <message>
        <source>NOTE: Due to a bug in GeForce Experience, this option may not work properly if your host PC has multiple monitors.</source>
        <translation>注意：由于 GeForce Experience 的缺陷，主机电脑连接多台显示器时此选项可能无法正常工作。</translation>
    </message>
    <message>
        <source>Capture system keyboard shortcuts</source>
        <translation>捕获系统键盘快捷键</translation>
    </message>
    <message>
        <source>This enables the capture of system-wide keyboard shortcuts like Alt+Tab that would normally be handled by the client OS while streaming.</source>
        <translation>串流时捕获 Alt+Tab 等通常由本机操作系统处理的系统级键盘快捷键。</translation>
    </message>
    <message>
        <source>NOTE: Certain keyboard shortcuts like Ctrl+Alt+Del on Windows cannot be intercepted by any application, including Tidewatch.</source>
        <translation>注意：某些键盘快捷键（例如 Windows 上的 Ctrl+Alt+Del）无法被任何应用程序拦截，Tidewatch 也不例外。</translation>
    </message>
    <message>
        <source>in fullscreen</source>
        <translation>全屏时</translation>
    </message>
    <message>
        <source>always</source>
        <translation>始终</translation>
    </message>
    <message>
        <source>Use touchscreen as a virtual trackpad</source>
        <translation>将触摸屏用作虚拟触控板</translation>
    </message>
    <message>
        <source>When checked, the touchscreen acts like a trackpad. When unchecked, the touchscreen will directly control the mouse pointer.</source>
        <translation>勾选时，触摸屏的行为类似触控板；不勾选时，触摸屏直接控制鼠标指针。</translation>
    </message>
    <message>
        <source>Swap left and right mouse buttons</source>
        <translation>交换鼠标左右键</translation>
    </message>
    <message>
        <source>Reverse mouse scrolling direction</source>
        <translation>反转鼠标滚动方向</translation>
    </message>
    <message>
        <source>Gamepad Settings</source>
        <translation>手柄设置</translation>
    </message>
    <message>
        <source>Swap A/B and X/Y gamepad buttons</source>
        <translation>交换手柄的 A/B 和 X/Y 键</translation>
    </message>
    <message>
        <source>This switches gamepads into a Nintendo-style button layout</source>
        <translation>将手柄切换为任天堂式的按键布局</translation>
    </message>
    <message>
        <source>Force gamepad #1 always connected</source>
        <translation>强制 1 号手柄始终连接</translation>
    </message>
    <message>
        <source>Forces a single gamepad to always stay connected to the host, even if no gamepads are actually connected to this PC.</source>
        <translation>强制一个手柄始终与主机保持连接，即使这台电脑实际上没有连接任何手柄。</translation>
    </message>
    <message>
        <source>Only enable this option when streaming a game that doesn&apos;t support gamepads being connected after startup.</source>
        <translation>仅在串流的游戏不支持启动后再连接手柄时启用此选项。</translation>
    </message>
    <message>
        <source>Enable mouse control with gamepads by holding the &apos;Start&apos; button</source>
        <translation>按住“Start”键时用手柄控制鼠标</translation>
    </message>
    <message>
        <source>Process gamepad input when Tidewatch is in the background</source>
        <translation>Tidewatch 在后台时仍处理手柄输入</translation>
    </message>
    <message>
        <source>Allows Tidewatch to capture gamepad inputs even if it&apos;s not the current window in focus</source>
        <translation>允许 Tidewatch 在不是当前焦点窗口时也捕获手柄输入</translation>
    </message>
    <message>
        <source>Advanced Settings</source>
        <translation>高级设置</translation>
    </message>
    <message>
        <source>Video decoder</source>
        <translation>视频解码器</translation>
    </message>
    <message>
        <source>Automatic (Recommended)</source>
        <translation>自动（推荐）</translation>
    </message>
    <message>
        <source>Force software decoding</source>
        <translation>强制软件解码</translation>
    </message>
    <message>
        <source>Force hardware decoding</source>
        <translation>强制硬件解码</translation>
    </message>
    <message>
        <source>Video codec</source>
        <translation>视频编码</translation>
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
        <translation>渲染器</translation>
    </message>
    <message>
        <source>Enable YUV 4:4:4</source>
        <translation>启用 YUV 4:4:4</translation>
    </message>
    <message>
        <source>Good for streaming desktop and text-heavy games, but not recommended for fast-paced games.</source>
        <translation>适合串流桌面和文字较多的游戏，但不推荐用于快节奏游戏。</translation>
    </message>
    <message>
        <source>Unlock bitrate limit (Experimental)</source>
        <translation>解除码率限制（实验性）</translation>
    </message>
    <message>
        <source>This unlocks extremely high video bitrates for use with Sunshine hosts. It should only be used when streaming over an Ethernet LAN connection.</source>
        <translation>为 Sunshine 主机解锁极高的视频码率。仅应在通过有线局域网串流时使用。</translation>
    </message>
    <message>
        <source>Automatically find PCs on the local network (Recommended)</source>
        <translation>自动查找局域网中的电脑（推荐）</translation>
    </message>
    <message>
        <source>Automatically detect blocked connections (Recommended)</source>
        <translation>自动检测被阻止的连接（推荐）</translation>
    </message>
    <message>
        <source>Show performance stats while streaming</source>
        <translation>串流时显示性能统计</translation>
    </message>
    <message>
        <source>Display real-time stream performance information while streaming.</source>
        <translation>串流时实时显示串流性能信息。</translation>
    </message>
    <message>
        <source>You can toggle it at any time while streaming using Ctrl+Alt+Shift+S or Select+L1+R1+X.</source>
        <translation>串流时可随时用 Ctrl+Alt+Shift+S 或 Select+L1+R1+X 切换。</translation>
    </message>
    <message>
        <source>The performance overlay is not supported on Steam Link or Raspberry Pi.</source>
        <translation>Steam Link 和树莓派不支持性能叠加层。</translation>
    </message>
    <message>
        <source>Custom resolutions are not officially supported by GeForce Experience, so it will not set your host display resolution. You will need to set it manually while in game.</source>
        <translation>GeForce Experience 未正式支持自定义分辨率，因此不会设置主机的显示分辨率。你需要在游戏中手动设置。</translation>
    </message>
    <message>
        <source>Resolutions that are not supported by your client or host PC may cause streaming errors.</source>
        <translation>本机或主机电脑不支持的分辨率可能导致串流错误。</translation>
    </message>
    <message>
        <source>Enter a custom resolution:</source>
        <translation>输入自定义分辨率：</translation>
    </message>
    <message>
        <source>Enter a custom frame rate:</source>
        <translation>输入自定义帧率：</translation>
    </message>
</context>
<context>
    <name>StreamSegue</name>
    <message>
        <source>Resuming %1...</source>
        <translation>正在恢复 %1...</translation>
    </message>
    <message>
        <source>Starting %1...</source>
        <translation>正在启动 %1...</translation>
    </message>
    <message>
        <source>Starting %1 failed: Error %2</source>
        <translation>启动 %1 失败：错误 %2</translation>
    </message>
    <message>
        <source>Check your firewall and port forwarding rules for port(s): %1</source>
        <translation>请检查以下端口的防火墙和端口转发规则：%1</translation>
    </message>
    <message>
        <source>This PC&apos;s Internet connection is blocking Tidewatch. Streaming over the Internet may not work while connected to this network.</source>
        <translation>这台电脑的互联网连接阻止了 Tidewatch。连接到此网络时，通过互联网串流可能无法工作。</translation>
    </message>
    <message>
        <source>Tip:</source>
        <translation>提示：</translation>
    </message>
    <message>
        <source>Press %1 to disconnect your session</source>
        <translation>按 %1 断开会话</translation>
    </message>
</context>
</TS>
