// The page's own words, one table per language, named by its primary language tag as the
// browser's navigator.languages gives it ("en", "ja"). The page takes the first of the
// browser's languages that has a table, else English. Adding a language is adding a table
// with every entry of the English one. In the card's lines, [words] is the link to the
// child-proof mode.
/* exported keyboardPracticeMessages */
const keyboardPracticeMessages = {
  en: {
    // The card shown before the first key, for the parent.
    cardTitle: 'Keyboard practice for small children',
    cardChild: 'Your child presses the letter keys A to Z and the number keys of the keypad: each one is drawn ' +
      'large, lights up on the keyboard at the bottom of the screen and plays a note. Other keys clear the picture.',
    cardEnd: 'To end: press ESC, or the "end" button.',
    cardEndKiosk: 'To end: hold ESC, or the "hold to end" button, for 3 seconds.',
    cardKiosk: 'Child-proof mode, for a child alone at the keyboard: [open the page in it]. It goes full screen, ' +
      'keeps the keys from the browser, and only ESC held for 3 seconds ends it.',
    cardKioskOn: 'Child-proof mode is on: the page goes full screen, keeps the keys from the browser, and a short ' +
      'ESC does nothing.',
    cardLaptop: 'A laptop without a number keypad: turn on "number row as keypad"; the digit keys above the ' +
      'letters then press the keypad\'s.',
    cardLaptopKiosk: 'A laptop without a number keypad: add &digits-as-keypad to the address, or turn on ' +
      '"number row as keypad" outside child-proof mode (the browser remembers it).',
    cardStart: 'Press a key, click or tap to start.',
    // In portrait on a phone, where the picture would be larger the other way round.
    turnPhone: 'Turn the phone sideways for a larger picture.',
    // The controls.
    mute: 'mute',
    volume: 'volume',
    fullScreen: 'full screen',
    saveSession: 'save session',
    digitsAsKeypad: 'number row as keypad',
    end: 'end',
    endKiosk: 'hold to end',
    // Below the screen once the toy has ended.
    playAgain: 'press any key to play again',
    playAgainRecord: 'press any key to play again (save session first to keep this one)',
  },
  ja: {
    cardTitle: '小さな子どものキーボード練習',
    cardChild: 'A〜Z の文字キーとテンキーの数字キーを押すと、その字が大きく描かれ、画面の下のキーボードで光り、音が鳴ります。' +
      'ほかのキーは絵を消します。',
    cardEnd: '終わるには ESC か「終わる」ボタンを押します。',
    cardEndKiosk: '終わるには ESC か「長押しで終わる」ボタンを 3 秒押し続けます。',
    cardKiosk: 'ひとりで遊ぶ子ども向けの安全モード: [このページを安全モードで開く]。全画面になり、キーをブラウザーに渡さず、' +
      'ESC を 3 秒押し続けたときだけ終わります。',
    cardKioskOn: '安全モードです: 全画面になり、キーをブラウザーに渡さず、ESC を短く押しても何も起きません。',
    cardLaptop: 'テンキーのないノートパソコンでは「数字キーをテンキーに」をオンにしてください。文字の上の数字キーがテンキーの' +
      'キーになります。',
    cardLaptopKiosk: 'テンキーのないノートパソコンでは、アドレスに &digits-as-keypad を付けるか、安全モードでないときに' +
      '「数字キーをテンキーに」をオンにしてください（ブラウザーが覚えます）。',
    cardStart: 'キーを押すか、クリックかタップで始まります。',
    turnPhone: 'スマートフォンを横にすると絵が大きくなります。',
    mute: '消音',
    volume: '音量',
    fullScreen: '全画面',
    saveSession: '記録を保存',
    digitsAsKeypad: '数字キーをテンキーに',
    end: '終わる',
    endKiosk: '長押しで終わる',
    playAgain: 'キーを押すともう一度遊べます',
    playAgainRecord: 'キーを押すともう一度遊べます（この回を残すには先に「記録を保存」を）',
  },
};
