/** Where the page build puts the background picture (tools/background-picture.js paints it). */
export const backgroundPictureName = 'images/page-background.png';
