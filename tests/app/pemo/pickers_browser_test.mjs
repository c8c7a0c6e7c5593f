// The pickers of the system on the live screen, with the phone as
// scripts/run gives it (the demo's address book, the drawn pet photos):
// the dial pad's contacts key lists the book's people and a tap on one
// fills the number; the page's "Add" beside that screen adds a person and
// picks it; the chat's album picker lists the camera roll first, takes a
// picture handed over from the page into it, and sends it when picked; a
// treatment record's "+" shows the library's photos, a picture too large
// handed over from the page is refused with its size and the limit, and a
// tap on a photo attaches it once chosen under the square. Keeps pictures
// of the pickers in out/screen/.
//
// Environment: PEMO_BIN, SANDBOX_BIN, PET_PHOTOS_BIN, PEMO_SOURCE_DIR (set by CTest).
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { fail, runScreenTest } from "./screen_session.mjs";

await runScreenTest("pickers browser test", async (session) => {
  const { page, out, screen, tap, tree, treeShows, treeWhen, pictureIsCurrent, centreOf,
          sandboxSays } = session;
  const tapView = async (matches) => {
    const at = await centreOf(matches);
    await tap(at.x, at.y);
  };
  const asks = () => page.locator("#person-title").textContent();
  await session.signIn();

  // The dial pad from its home-screen shortcut, then its contacts key.
  await page.getByRole("button", { name: "呼叫宠主" }).click();
  await treeShows("LDDialpadViewController");
  await tapView((l) => l.includes('"[icon_06]"'));
  const book = await treeWhen(
    (t) => t.includes("LDContactsViewController") && t.includes('"周医生"'),
    "showed the address book's people");
  for (const name of ["所有联系人", "张伟", "王芳", "刘洋", "陈静", "赵磊", "宠物医院前台"]) {
    if (!book.includes(`"${name}"`)) fail(`the person picker shows no "${name}":\n${book}`);
  }
  await page.waitForFunction(() => document.getElementById("person-title").textContent ===
                                   "The screen asks for an address-book entry");
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "contacts-picker.png") });
  await page.screenshot({ path: join(out, "contacts-page.png") });

  // A tap on a person puts the person's number into the dial pad.
  await tapView((l) => l.endsWith('"王芳"'));
  await treeWhen((t) => !t.includes("LDContactsViewController") && t.includes('"13900002222"'),
                 "put 王芳's number into the dial pad");
  if ((await asks()) === "The screen asks for an address-book entry") {
    await page.waitForFunction(
      () => document.getElementById("person-title").textContent === "Address book");
  }

  // The page's "Add" while the picker shows: the new person is the pick.
  await tapView((l) => l.includes('"[icon_06]"'));
  await treeShows("LDContactsViewController");
  await page.waitForFunction(() => document.getElementById("person-title").textContent ===
                                   "The screen asks for an address-book entry");
  await page.fill("#first-name", "孙");
  await page.fill("#last-name", "丽");
  await page.fill("#phone-number", "13700007777");
  await page.click("#add-person");
  await treeWhen((t) => !t.includes("LDContactsViewController") && t.includes('"13700007777"'),
                 "put the added person's number into the dial pad");
  // And the book keeps the new person for the next look.
  await tapView((l) => l.includes('"[icon_06]"'));
  await treeShows('"孙 丽"');
  await tap(25, 42);
  await treeWhen((t) => !t.includes("LDContactsViewController"), "left the person picker");
  await tap(25, 42);
  await treeWhen((t) => !t.includes("LDDialpadViewController"), "left the dial pad");

  // The chat with the first owner: its "+" board's album item lists the
  // camera roll first (every photo: the pet photos of the album "宠物").
  await tap(140, 642);
  await treeShows('"张伟"');
  await session.noProgress();
  await tap(200, 94);
  await treeShows("LDConversationViewController");
  await tapView((l) => l.includes('"[chat_setmode_add_btn_normal]"'));
  // The board rises from below the screen, where its items cannot be tapped.
  await treeShows("QVPluginBoardView (0,477 ");
  await tapView((l) => l.includes('"[actionbar_picture_icon]"'));
  const albumRows = (t) => t.split("\n").map((l) => /"(.+) \((\d+)\)"$/.exec(l))
    .filter((m) => m).map((m) => `${m[1]} (${m[2]})`);
  const albums = await treeWhen((t) => t.includes("QVAlbumListViewController") &&
                                       albumRows(t).length >= 2, "listed the albums");
  const listed = albumRows(albums);
  if (listed[0] !== "相机胶卷 (4)" || listed[1] !== "宠物 (4)")
    fail(`the album picker lists ${JSON.stringify(listed)}, not the camera roll first:\n${albums}`);
  await page.locator("#picture").waitFor({ state: "visible" });
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "album-list.png") });

  // A picture handed over from the page while it shows goes into the camera
  // roll, whose grid shows it last (the newest), to be picked and sent.
  const handed = join(out, "handed-to-album.png");
  writeFileSync(handed, await screen.screenshot());
  await page.setInputFiles("#picture-file", handed);
  await treeShows('"相机胶卷 (5)"');
  await tapView((l) => l.endsWith('"相机胶卷 (5)"'));
  const grid = await treeWhen(
    (t) => t.includes("QVImagePickerViewController") &&
           t.split("\n").filter((l) => /^\s*ImageView.*"\[image 88x88\]"/.test(l)).length >= 5,
    "showed the camera roll's five photos");
  // The fifth: the first of the second row.
  const handedCell = (l) => /^\s*QVImagePickerCollectionViewCell \(5,97\.5 /.test(l);
  if (!grid.split("\n").some(handedCell)) fail(`the grid shows no fifth photo:\n${grid}`);
  await tapView(handedCell);
  await treeShows('"[selected]"');
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "album-grid-handed.png") });
  // The grid's own send button, not one of the chat's beneath it.
  const gridAt = (await tree()).split("\n").findIndex((l) => l.includes("QVImagePickerViewController"));
  await tapView((l) => l.endsWith('"发送"'), Math.max(0, gridAt));
  await treeWhen((t) => !t.includes("QVImagePickerViewController") &&
                        t.includes("QVImageMessageCell"), "showed the picture sent in the chat");
  await sandboxSays(/^heard \S+ 1 -$/, "that the owner received the picture");
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "chat-album-picture.png") });

  // A treatment record of the first owner's first pet: its "+" opens the
  // camera roll, which shows the library's photos.
  await tap(142, 42);
  await treeShows('"豆豆"');
  await tapView((l) => l.endsWith('"豆豆"'));
  await treeWhen((t) => t.includes("LDPetDetailViewController") && !t.includes("ProgressHUD"),
                 "showed the pet's page");
  await tapView((l) => l.endsWith('"诊疗纪录"'));
  await treeWhen((t) => t.includes('"添加记录"'), "showed the records");
  await tapView((l) => l.endsWith('"添加记录"'));
  const photosIn = (t) => t.split("\n").filter((l) => /^\s*ImageView.*"\[image /.test(l)).length;
  const before = photosIn(await treeWhen((t) => t.includes("LDAddTreatmentRecordViewController"),
                                         "opened the new record"));
  await tapView((l) => l.includes('"[treatment_add]"'));
  const photoCells = (t) => t.split("\n").filter((l) => /^\s*PhotoCell/.test(l)).length;
  // The library is listed in the background.
  const roll = await treeWhen(
    (t) => t.includes("ImagePickerController") && t.includes('"相机胶卷"') && photoCells(t) >= 3,
    "opened the camera roll");
  const cells = photoCells(roll);
  if (cells < 3) fail(`the camera roll shows ${cells} photos:\n${roll}`);
  if (roll.includes('"选择一张照片"')) fail(`the camera roll shows only its hint:\n${roll}`);
  await page.locator("#picture").waitFor({ state: "visible" });
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "camera-roll.png") });

  // A picture too large, handed over from the page: the note says why, and
  // the picker still waits.
  const large = join(out, "claims-70-megapixels.jpg");
  writeFileSync(large, Buffer.from([0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8,
                                    0x1B, 0x58, 0x27, 0x10, 1, 1, 0x11, 0, 0xFF, 0xD9]));
  await page.setInputFiles("#picture-file", large);
  await page.waitForFunction(() => document.getElementById("note").textContent.includes(
    "the JPEG is too large: 10000 x 7000 is 70,000,000 pixels"));
  if (!(await tree()).includes('"相机胶卷"')) fail("the picker went away after a refusal");
  await page.locator("#picture").waitFor({ state: "visible" });
  await page.screenshot({ path: join(out, "picture-refused-page.png") });

  // A tap on the first photo, then "选取" under the square, attaches it to the record.
  await tapView((l) => /^\s*PhotoCell/.test(l));
  await treeShows("ImageFramingView");
  await tapView((l) => l.endsWith('"选取"'));
  const record = await treeWhen(
    (t) => t.includes("LDAddTreatmentRecordViewController") &&
           !t.includes("ImagePickerController"), "came back to the record");
  if (photosIn(record) !== before + 1) fail(`the record shows no attached photo:\n${record}`);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "record-with-photo.png") });
}, { asRun: true });
