import { fontFamily } from '../face/theme.js';

/** The text of the preset field and the list's rows: 11 px light capitals, cut with an ellipsis. */
export const rowText = {
  fontFamily,
  fontSize: 11,
  fontWeight: 300,
  letterSpacing: '0.03em',
  textTransform: 'uppercase',
  whiteSpace: 'nowrap',
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  boxSizing: 'border-box',
};
